/*
 * Draws a song as the engine plays it. song_picture first opens the song's stream, so a song that
 * cannot render fails before anything is drawn. It then resolves the song's layers and turns each
 * one into a Lane through lane_of: notes flattened and placed in seconds by the song's tempo, plus
 * motif and subtrack placements. The stream's level envelope, one window per pixel column, feeds
 * the mix panel. The layout is a stack of fixed-height rows computed top-down before the canvas is
 * created, because create needs the height; each section then draws into its row, and every time
 * goes through one clamped seconds-to-x mapping.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "src/song/frames.hpp"
#include "src/song/note.hpp"
#include "src/song/tempo.hpp"
#include "src/render/document_bank.hpp"
#include "src/render/expansion.hpp"
#include "src/render/level_envelope.hpp"
#include "src/render/song_layers.hpp"
#include "src/render/song_stream.hpp"
#include "src/plot/drawing.hpp"
#include "src/plot/plot.hpp"
#include "src/plot/song_labels.hpp"

namespace melodrome::plot {

namespace {

// Sizes in pixels. kLabels is both the width of the left column and the x at which the plot
// starts.
constexpr double kLabels = 190.0;     // the column of layer names and settings
constexpr double kSongHeader = 56.0;  // the title, and the song's parameters under it
constexpr double kStingerRow = 16.0;  // the song's stingers, under its parameters
constexpr double kBarAxis = 26.0;
constexpr double kMarkerRow = 22.0;
constexpr double kSubtitleRow = 22.0;
constexpr double kLane = 58.0;
constexpr double kLaneGap = 4.0;
constexpr double kLevelPanel = 110.0;
constexpr double kSecondsAxis = 30.0;

/// A layer's expanded notes and its placements, in seconds.
struct Lane {
  const track::Layer* layer = nullptr;
  // False when another layer's solo silences this one; such a lane is drawn in grey.
  bool plays = true;
  struct Bar {
    double from = 0.0;
    double to = 0.0;
    float pitch = 0.0f;
    float end_pitch = 0.0f;  // where its pitch motion ends
  };
  std::vector<Bar> notes;
  struct Span {
    double from = 0.0;
    double to = 0.0;
    std::string label;
    bool subtrack = false;
  };
  std::vector<Span> placements;
  // The pitch range over the notes, end pitches included; both are 0 for a lane with no notes.
  float low = 0.0f;
  float high = 0.0f;
};

// Flattens the layer from beat 0 with its own voicing. A flattening error is returned as is. Notes
// with a non-finite start, pitch or end pitch are dropped. Placements whose motif or layer the
// bank does not hold are skipped, and a subtrack's length comes from ends, which the caller shares
// across every lane.
std::expected<Lane, render::RenderError> lane_of(const track::Layer& layer, bool plays, const song::Tempo& tempo,
                                                 const render::DocumentBank& bank, render::ContentEnds& ends) {
  Lane lane;
  lane.layer = &layer;
  lane.plays = plays;
  render::FlatNotes flat;
  render::NameStack names;
  if (auto done = render::flatten_into(layer, 0.0f, 0.0f, std::nullopt, render::layer_voicing(layer, bank),
                                       std::nullopt, bank, names, flat);
      !done) {
    return std::unexpected(done.error());
  }
  lane.low = std::numeric_limits<float>::infinity();
  lane.high = -std::numeric_limits<float>::infinity();
  lane.notes.reserve(flat.size());
  for (const render::PlacedNote& placed : flat) {
    const song::Note& note = placed.note;
    float end_pitch = note.pitch;
    // The end pitch is the start pitch plus every segment's delta and the last segment's delta:
    // pitch 60 with deltas 2 and -5 ends at 57.
    for (const song::PitchSegment& segment : note.segments) end_pitch += segment.delta;
    end_pitch += note.last_segment.delta;
    if (!std::isfinite(note.start) || !std::isfinite(note.pitch) || !std::isfinite(end_pitch)) continue;
    const float from = tempo.seconds_at(note.start);
    const float to = tempo.seconds_at(note.start + note.duration());
    // The end is raised to the start, so no bar has a negative length.
    lane.notes.push_back({from, std::max(to, from), note.pitch, end_pitch});
    lane.low = std::min({lane.low, note.pitch, end_pitch});
    lane.high = std::max({lane.high, note.pitch, end_pitch});
  }
  // The infinities are reset so that a lane with no notes gets a range of 0..0 for its labels and
  // scaling.
  if (lane.notes.empty()) lane.low = lane.high = 0.0f;
  for (const song::MotifInstance& placement : layer.motifs) {
    const track::Motif* motif = bank.motif(placement.motif);
    if (motif == nullptr) continue;
    lane.placements.push_back({tempo.seconds_at(placement.start),
                               tempo.seconds_at(placement.start + song::notes_end(motif->notes)), placement.motif,
                               false});
  }
  for (const song::SubtrackInstance& placement : layer.subtracks) {
    const track::Layer* placed = bank.layer(placement.layer);
    if (placed == nullptr) continue;
    lane.placements.push_back({tempo.seconds_at(placement.start), tempo.seconds_at(placement.start + ends.of(*placed)),
                               placement.layer, true});
  }
  return lane;
}

// Under a one-second tick step the time shows tenths. Otherwise it shows whole seconds below a
// minute and m:ss from then on: 125.4 s with a 20 s step gives "2:05".
std::string clock(double seconds, double step) {
  if (step < 1.0) return fmt::format("{:.1f}s", seconds);
  if (seconds < 60.0) return fmt::format("{:.0f}s", seconds);
  const long whole = std::lround(seconds);
  return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

}  // namespace

std::expected<std::string, PlotError> song_picture(const track::SongProgram& program, std::string_view song_name,
                                                   const PictureOptions& options, render::WorkerPool& pool) {
  // The engine's own checks first: a song that cannot render gets no picture.
  // The song as it sounds in the document's own profile.
  const auto open = [&] {
    // A lambda because the stream may be opened twice: once to find where the mix ends and once to
    // measure its levels.
    return render::SongStream::open(program, song_name, program.base_directory, true, pool, program.profile);
  };
  auto stream = open();
  if (!stream) return std::unexpected(stream.error());
  const track::TrackSections& sections = program.document.sections;
  const render::DocumentBank bank(sections);
  auto resolved = render::resolve_song_layers(sections, bank, song_name);
  if (!resolved) return std::unexpected(resolved.error());
  const song::Song& song = *resolved->song;
  const song::Tempo& tempo = resolved->tempo;
  const float length = resolved->length;

  render::ContentEnds ends(bank);
  std::vector<Lane> lanes;
  for (const track::Layer* layer : resolved->layers) {
    // Each lane is told whether its layer plays. An error in any lane ends the picture with that
    // error.
    auto lane = lane_of(*layer, resolved->plays(*layer, true), tempo, bank, ends);
    if (!lane) return std::unexpected(lane.error());
    lanes.push_back(std::move(*lane));
  }
  const track::SubtitleTrack* subtitles = sections.subtitles.find(song_name);
  const bool has_subtitles = subtitles != nullptr && !subtitles->subtitles.empty();

  // The width is held to 400..16000 pixels.
  const int width = std::clamp(options.width, kMinWidth, kMaxWidth);
  const double x0 = kLabels;
  const double x1 = width - kMargin;
  const double plot_width = x1 - x0;
  const std::string stingers = song_stingers_label(song);
  // The stinger row exists only when there are stingers; when it is absent, every row below moves
  // up.
  const double axis_top = kSongHeader + (stingers.empty() ? 0.0 : kStingerRow);
  const double marker_top = axis_top + kBarAxis;
  const double subtitle_top = marker_top + kMarkerRow;
  const double lanes_top = subtitle_top + (has_subtitles ? kSubtitleRow : 0.0);
  const double lanes_bottom = lanes_top + static_cast<double>(lanes.size()) * (kLane + kLaneGap);
  const double level_top = lanes_bottom + 8.0;
  const double level_bottom = level_top + kLevelPanel;
  // For example, two lanes, stingers and no subtitles: axis_top 72, marker_top 98, lanes_top 120,
  // lanes_bottom 244, level_top 252, level_bottom 362, height 408.
  const int height = static_cast<int>(level_bottom + kSecondsAxis + kMargin);

  // The level of the mix, one window per pixel column.
  std::uint64_t frames = stream->frames();
  if (!stream->ends_known()) {
    // A ringing tail's end is found only by playing it: a first pass finds
    // where the mix ends, so that the columns span the song as heard.
    auto probe = open();
    if (!probe) return std::unexpected(probe.error());
    // The probe stream is read to its end as one window; only the frame count it leaves matters.
    // The stream used for drawing stays unread for the real pass.
    auto found = render::level_envelope(*probe, std::numeric_limits<std::uint64_t>::max());
    if (!found) return std::unexpected(found.error());
    frames = probe->frames();
  }
  const auto columns = static_cast<std::uint64_t>(plot_width);
  // Rounds up, so the windows never outnumber the columns: 1,000,000 frames over 1010 columns
  // gives a window of 991 and 1010 windows.
  const std::uint64_t window = std::max<std::uint64_t>((frames + columns - 1) / columns, 1);
  auto levels = render::level_envelope(*stream, window);
  if (!levels) return std::unexpected(levels.error());

  const double song_seconds =
      std::isfinite(length) && length > 0.0f ? static_cast<double>(tempo.seconds_at(length)) : 0.0;
  // The total time is the longer of the written song and the heard mix, so a ringing tail fits. A
  // total that is not positive or not finite becomes 1 second.
  double total = std::max(song_seconds, static_cast<double>(frames) / song::kSampleRate);
  if (!(total > 0.0) || !std::isfinite(total)) total = 1.0;
  // Clamped to the plot, NaN at its start: no coordinate leaves the picture.
  const auto x_at = [&](double seconds) {
    const double r = seconds / total;
    // With a total of 10 s and a 1000-pixel plot, 2.5 s maps to x0 + 250. A NaN fails r >= 0 and
    // lands on x0; times past the total land on x1.
    return x0 + (r >= 0.0 ? std::min(r, 1.0) : 0.0) * plot_width;
  };

  auto canvas = Canvas::create(options.format, width, height);
  if (!canvas) return std::unexpected(canvas.error());
  Canvas& c = *canvas;

  // Header: the song and its timing.
  c.text({kMargin, 24}, fit_text(c, std::string(song_name), 17, width - 2 * kMargin, true), 17, kInk, Align::Left,
         true);
  // The song's own ratio decides the form. A ramp shows both its start bpm and its end bpm (bpm ×
  // ratio).
  std::string timing = song.tempo.ratio == 1.0f
                           ? fmt::format("{} bpm", short_number(tempo.bpm))
                           : fmt::format("{} → {} bpm", short_number(tempo.bpm), short_number(tempo.bpm * tempo.ratio));
  timing +=
      fmt::format("   {}/{}   {} beats = {:.2f} s   {} layers", song.signature.beats_per_bar, song.signature.beat_unit,
                  short_number(std::isfinite(length) ? length : 0.0f), song_seconds, lanes.size());
  // The ring time is shown only when the mix outlasts the written song by more than 5 ms.
  if (static_cast<double>(frames) / song::kSampleRate > song_seconds + 0.005) {
    timing += fmt::format("   mix rings to {:.2f} s", static_cast<double>(frames) / song::kSampleRate);
  }
  if (const std::string parameters = song_parameters_label(song); !parameters.empty()) timing += "   " + parameters;
  c.text({kMargin, 44}, fit_text(c, timing, 11.5, width - 2 * kMargin), 11.5, kMuted);
  if (!stingers.empty()) c.text({kMargin, 60}, fit_text(c, stingers, 11.5, width - 2 * kMargin), 11.5, kAccent);

  // Bars along the top: their spacing follows the tempo.
  c.text({kMargin, axis_top + 17}, "bar", 10.5, kMuted);
  const double beats_per_bar = song.signature.beats_per_bar;
  // The x of the last bar number written. A number closer than its own width plus 8 px is skipped;
  // the start of -1e9 lets the first always print.
  double last_label = -1e9;
  if (std::isfinite(length) && length > 0.0f) {
    // The bar count is rounded up. Each bar start gets a grid line, including the closing line at
    // bar == bars, which has no number. The loop stops at 100000 lines.
    const double bars = std::ceil(static_cast<double>(length) / beats_per_bar);
    for (double bar = 0; bar <= bars && bar < 100000; bar += 1.0) {
      const double x = x_at(tempo.seconds_at(static_cast<float>(bar * beats_per_bar)));
      c.line({x, axis_top + 20}, {x, lanes_bottom}, kGrid);
      const std::string label = fmt::format("{}", static_cast<long>(bar) + 1);
      if (bar < bars && x - last_label >= c.text_width(label, 10) + 8) {
        c.text({x + 2, axis_top + 17}, label, 10, kInk);
        last_label = x;
      }
    }
  }
  c.line({x0, axis_top + 20}, {x1, axis_top + 20}, kMuted);

  // Markers and the jumps taken at a position, across every lane.
  c.text({kMargin, marker_top + 15}, "markers", 10.5, kMuted);
  const auto vertical = [&](double x, Colour colour) {
    c.line({x, marker_top + 2}, {x, lanes_bottom}, colour, 1.2, true);
  };
  for (const song::Marker& marker : song.markers) {
    const double x = x_at(tempo.seconds_at(marker.beat));
    vertical(x, kMarker);
    c.text({x + 3, marker_top + 15}, fit_text(c, marker.name, 10.5, x1 - x - 3), 10.5, kMarker);
  }
  for (const song::JumpAt& jump : song.jump_ats) {
    // A jump-at whose position has no beat in the song is left out.
    const auto beat = song.beat_of(jump.at);
    if (!beat) continue;
    const double x = x_at(tempo.seconds_at(*beat));
    vertical(x, kJump);
    const std::string label = "→ " + jump.jump.target + (jump.jump.condition ? " (if)" : "");
    // The label is right-aligned just left of its line and fitted to the room back to x0.
    c.text({x - 3, marker_top + 15}, fit_text(c, label, 10.5, x - x0), 10.5, kJump, Align::Right);
  }
  if (!song.jumps.empty()) {
    std::string label = "then →";
    for (const song::Jump& jump : song.jumps) label += " " + jump.target;
    // Jumps taken at the end, listed under the time axis in the right half.
    c.text({x1, level_bottom + 26}, fit_text(c, label, 10.5, plot_width / 2), 10.5, kJump, Align::Right);
  }

  // Subtitles: each shown until the next one.
  if (has_subtitles) {
    c.text({kMargin, subtitle_top + 15}, "subtitles", 10.5, kMuted);
    const auto& list = subtitles->subtitles;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const double x = x_at(tempo.seconds_at(list[i].beat));
      // Each subtitle's room runs to the next subtitle's x, or to the plot's end for the last one.
      const double next = i + 1 < list.size() ? x_at(tempo.seconds_at(list[i + 1].beat)) : x1;
      c.line({x, subtitle_top + 4}, {x, subtitle_top + 18}, kAccent);
      c.text({x + 3, subtitle_top + 15}, fit_text(c, list[i].text, 10.5, next - x - 6), 10.5, kInk);
    }
  }

  // One lane per layer.
  for (std::size_t i = 0; i < lanes.size(); ++i) {
    const Lane& lane = lanes[i];
    const track::Layer& layer = *lane.layer;
    const double top = lanes_top + static_cast<double>(i) * (kLane + kLaneGap);
    const Colour colour = lane.plays ? palette(i) : Colour{0.65, 0.65, 0.68};
    c.fill_rect(x0, top, plot_width, kLane, kPanelFill);
    c.text({kMargin, top + 15}, fit_text(c, layer.name, 12, kLabels - kMargin - 8, true), 12,
           lane.plays ? kInk : kMuted, Align::Left, true);
    c.text({kMargin, top + 30}, fit_text(c, mix_label(layer), 10, kLabels - kMargin - 8), 10, kMuted);
    std::string state;
    if (layer.mute) state = "muted";
    if (layer.solo) state = state.empty() ? "solo" : state + ", solo";
    // A layer that is not muted yet does not play is silenced by another layer's solo. At most one
    // third line is shown: the state first, then the filters, then the pitch range.
    if (!layer.mute && !lane.plays) state = "silent: another layer is solo";
    const std::string filters = parameter_filters_label(layer);
    if (!state.empty()) {
      c.text({kMargin, top + 44}, fit_text(c, state, 10, kLabels - kMargin - 8, true), 10, kJump, Align::Left, true);
    } else if (!filters.empty()) {
      c.text({kMargin, top + 44}, fit_text(c, filters, 10, kLabels - kMargin - 8), 10, kMuted);
    } else if (!lane.notes.empty()) {
      c.text({kMargin, top + 44}, fmt::format("pitch {} … {}", short_number(lane.low), short_number(lane.high)), 10,
             kMuted);
    }
    // Pitches fill the lane's height, the lowest at the bottom.
    const double inner_top = top + 5;
    // Placement brackets take the lane's foot.
    const double inner = kLane - (lane.placements.empty() ? 12 : 20);
    // A lane of fewer than two steps' span sits in the middle.
    const double spread = static_cast<double>(lane.high) - static_cast<double>(lane.low);
    // The range is at least one step, so a single pitch does not divide by zero. For low = high =
    // 60: spread 0, range 1, low 59.5, and pitch 60 sits in the middle.
    const double range = std::max(spread, 1.0);
    const double low = static_cast<double>(lane.low) - (range - spread) / 2;
    // One bar's height is the inner height over range + 1, held to 2..7 px. For example, inner 46
    // with a range of 12 gives about 3.5 px.
    const double bar = std::clamp(inner / (range + 1.0), 2.0, 7.0);
    const auto y_at = [&](float pitch) {
      // The lowest pitch is at the bottom and the highest at the top. A half-bar margin at each
      // end keeps every bar inside the lane.
      return inner_top + (1.0 - (static_cast<double>(pitch) - low) / range) * (inner - bar) + bar / 2;
    };
    for (const Lane::Bar& note : lane.notes) {
      const double from = x_at(note.from);
      // Every note is drawn at least 1.5 px wide, so a very short note stays visible.
      const double to = std::max(x_at(note.to), from + 1.5);
      c.fill_rect(from, y_at(note.pitch) - bar / 2, to - from, bar, colour);
      // A note whose pitch moves gets a line from its start pitch to its end pitch across its bar.
      if (note.end_pitch != note.pitch) c.line({from, y_at(note.pitch)}, {to, y_at(note.end_pitch)}, kInk, 1.0);
    }
    // Placements as brackets along the lane's foot, named.
    for (const Lane::Span& placement : lane.placements) {
      const double from = x_at(placement.from);
      const double to = std::max(x_at(placement.to), from + 2);
      const double y = top + kLane - 4;
      const Colour mark = placement.subtrack ? Colour{0.5, 0.2, 0.6} : Colour{0.8, 0.45, 0.05};
      c.line({from, y - 4}, {from, y}, mark, 1.2);
      c.line({from, y}, {to, y}, mark, 1.2);
      c.line({to, y - 4}, {to, y}, mark, 1.2);
      const std::string label = (placement.subtrack ? "⇣ " : "◆ ") + placement.label;
      c.text({from + 3, y - 2}, fit_text(c, label, 8.5, to - from - 4), 8.5, mark);
    }
  }

  // The mix's level: peak light, RMS dark, linear from 0 to full scale.
  c.fill_rect(x0, level_top, plot_width, kLevelPanel, kPanelFill);
  c.text({kMargin, level_top + 15}, "mix level", 12, kInk, Align::Left, true);
  c.text({kMargin, level_top + 30}, "peak", 10, Colour{0.45, 0.62, 0.9});
  c.text({kMargin + 36, level_top + 30}, "RMS", 10, Colour{0.1, 0.25, 0.55});
  for (const double level : {0.25, 0.5, 0.75, 1.0}) {
    // The levels are scaled to kLevelPanel - 4, so full scale sits 4 px below the panel's top.
    const double y = level_bottom - level * (kLevelPanel - 4);
    c.line({x0, y}, {x1, y}, kGrid);
    c.text({x0 - 4, y + 4}, short_number(level), 9, kMuted, Align::Right);
  }
  if (!levels->empty()) {
    // Both outlines start and end on the baseline, so each fill closes down to the axis. Each
    // window adds two points, drawing a flat step across its span.
    std::vector<Point> peak{{x0, level_bottom}};
    std::vector<Point> rms{{x0, level_bottom}};
    for (std::size_t k = 0; k < levels->size(); ++k) {
      const double from = x_at(static_cast<double>(k * window) / song::kSampleRate);
      // The last window is cut at frames, so it does not reach past the end of the mix.
      const double to = x_at(static_cast<double>(std::min((k + 1) * window, frames)) / song::kSampleRate);
      // Values above full scale are held at the panel's top.
      const auto y = [&](float v) { return level_bottom - std::min(static_cast<double>(v), 1.0) * (kLevelPanel - 4); };
      peak.push_back({from, y((*levels)[k].peak)});
      peak.push_back({to, y((*levels)[k].peak)});
      rms.push_back({from, y((*levels)[k].rms)});
      rms.push_back({to, y((*levels)[k].rms)});
    }
    peak.push_back({peak.back().x, level_bottom});
    rms.push_back({rms.back().x, level_bottom});
    // The peak is filled first and the RMS over it, so the darker RMS stays in front.
    c.fill_polygon(peak, Colour{0.45, 0.62, 0.9});
    c.fill_polygon(rms, Colour{0.1, 0.25, 0.55});
  }
  c.line({x0, level_bottom}, {x1, level_bottom}, kMuted);

  // Seconds along the foot.
  std::vector<double> marks;
  // The same formula ticks uses for its step, so clock's precision matches the spacing of the
  // ticks.
  const double step = nice_step(total * 60.0 / plot_width);
  for (const double s : ticks(0.0, total, plot_width, 60.0, marks)) {
    const double x = x_at(s);
    c.line({x, level_bottom}, {x, level_bottom + 5}, kMuted);
    c.text({x, level_bottom + 17}, clock(s, step), 10, kInk, Align::Centre);
  }
  c.text({kMargin, level_bottom + 17}, "time", 10.5, kMuted);
  // Any Cairo error during drawing comes back from finish.
  return c.finish();
}

}  // namespace melodrome::plot
