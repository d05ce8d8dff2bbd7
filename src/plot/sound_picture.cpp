/*
 * Draws a picture of one sound, looked up by name in the document's bank or else taken from the
 * default instruments, as a finished canvas. It first turns every harmonic into a one-cycle table
 * through harmonic_table, and fails if any harmonic's wave cannot be found. It then draws three
 * panels. The top left shows one cycle of the weighted harmonics, summed with table_at. The top
 * right shows each harmonic's weight as a bar at its frequency multiplier. The lower panel shows
 * the level from level_at and the filter cutoff from cutoff_at over a note and its release.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "src/render/document_bank.hpp"
#include "src/plot/drawing.hpp"
#include "src/plot/plot.hpp"
#include "src/synth/drawn_wave.hpp"
#include "src/synth/waveforms.hpp"

namespace melodrome::plot {

namespace {

// Height of every panel; with kGap it fixes the canvas height, since the picture always has two
// rows of panels.
constexpr double kPanel = 200.0;
constexpr double kGap = 46.0;
// Also the number of time steps in the lower panel, which draws kCycleSamples + 1 points so the
// last one lands on the end of the span.
constexpr int kCycleSamples = 512;  // points of the drawn cycle

/// A panel's frame and title.
void panel(Canvas& c, double x, double y, double w, double h, std::string_view title) {
  // The fill goes first so the grid-coloured frame is stroked over it; the title sits 8 units
  // above the frame.
  c.fill_rect(x, y, w, h, kPanelFill);
  c.stroke_rect(x, y, w, h, kGrid);
  c.text({x, y - 8}, title, 12, kInk, Align::Left, true);
}

/// One cycle of a harmonic at phase 0..1 (of the note's cycle), as the
/// voice's tables hold it; nothing for a wave the document lacks.
std::optional<std::vector<float>> harmonic_table(const song::Harmonic& harmonic, const render::DocumentBank& bank) {
  // A positive duty makes a pulse whatever the wave's name. Otherwise a standard waveform wins
  // over a wave drawn in the document. Returning nullopt lets the caller report the wave as
  // unknown.
  if (harmonic.duty > 0.0f) return synth::pulse_table(harmonic.duty);
  if (auto standard = synth::standard_waveform(harmonic.wave, synth::kTableSize)) return standard;
  if (const track::Wave* wave = bank.wave(harmonic.wave)) return synth::sample_wave(wave->points, synth::kTableSize);
  return std::nullopt;
}

/// The table at `phase` cycles, between entries on a straight line.
double table_at(const std::vector<float>& table, double phase) {
  // Guards the modulo and the indexing below, and keeps a non-finite phase from reaching the cast.
  if (table.empty() || !std::isfinite(phase)) return 0.0;
  // Only the fractional part counts, so phases past 1 wrap. For example, phase 2.25 on a 512-entry
  // table gives at = 128.
  const double at = (phase - std::floor(phase)) * static_cast<double>(table.size());
  // The modulo keeps the index in range even if the product rounds up to table.size().
  const auto index = static_cast<std::size_t>(at) % table.size();
  const double u = at - std::floor(at);
  const double a = table[index];
  // The last entry leans towards the first, so the table is one closed cycle. On a 4-entry table,
  // at = 3.5 gives halfway between table[3] and table[0].
  const double b = table[(index + 1) % table.size()];
  return a + (b - a) * u;
}

/// The level the voice gives a note of `note` seconds at `t` seconds from
/// its start: the least of the attack and the decay times the release, times
/// the sustain.
double level_at(const song::Sound& sound, double t, double note) {
  const double attack_s = sound.attack.duration;
  const double decay_s = sound.decay.duration;
  const double release_s = sound.release.duration;
  const auto stage = [](const song::EnvelopeStage& s, double u) {
    return static_cast<double>(song::shape(s.curve, static_cast<float>(std::clamp(u, 0.0, 1.0))));
  };
  // With a zero attack, t < 0 fails for any t ≥ 0, so the attack is 1 and nothing is divided by
  // zero.
  const double attack = t < attack_s ? stage(sound.attack, t / attack_s) : 1.0;
  double decay = 1.0;
  // The decay fills the last decay_s seconds of the note, and its stage input runs from 1 down to
  // 0. With a 2 s note and a 0.5 s decay, t = 1.75 gives u = 1 − 0.25/0.5 = 0.5. After the note
  // ends, u goes negative and is clamped to 0.
  if (decay_s > 0.0 && t >= note - decay_s) decay = stage(sound.decay, 1.0 - (t - (note - decay_s)) / decay_s);
  double release = 1.0;
  // After the note ends, the release stage runs from 1 to 0 over release_s and then stays at
  // shape(0) through the clamp.
  if (t >= note && release_s > 0.0) release = stage(sound.release, 1.0 - (t - note) / release_s);
  // Sustain scales the whole curve, so it sets the peak level rather than a held plateau.
  return std::min(attack, decay * release) * static_cast<double>(sound.sustain);
}

/// The filter's cutoff at `t` seconds: from cutoff + amount down to cutoff
/// over the filter envelope.
double cutoff_at(const song::Sound& sound, double t) {
  const double d = sound.filter_envelope.duration;
  // z falls from 1 at t = 0 to 0 at t = d and stays there. With no envelope duration, z is 0 from
  // the start.
  const double z = d > 0.0 ? 1.0 - std::min(t / d, 1.0) : 0.0;
  const double amount = sound.filter_env_amount;
  const double shaped = song::shape(sound.filter_envelope.curve, static_cast<float>(z));
  // A negative amount can push the total below zero, and this clamps it. For example, cutoff 500,
  // amount −800 and shaped 1 give 0 Hz.
  return std::max(static_cast<double>(sound.filter_cutoff) + amount * shaped, 0.0);
}

}  // namespace

std::expected<std::string, PlotError> sound_picture(const track::SongProgram& program, std::string_view name,
                                                    const PictureOptions& options) {
  const render::DocumentBank bank(program.document.sections);
  std::optional<song::Sound> fallback;
  const song::Sound* sound = bank.sound(name);
  // A name the document does not define may still be a default instrument. Holding it in fallback
  // keeps the pointer valid for the rest of the function.
  if (sound == nullptr) {
    fallback = song::default_instrument(name);
    if (!fallback) return std::unexpected(render::RenderError{render::UnknownSound{std::string(name)}});
    sound = &*fallback;
  }
  std::vector<std::vector<float>> tables;
  for (const song::Harmonic& harmonic : sound->harmonics) {
    auto table = harmonic_table(harmonic, bank);
    // One unresolved wave fails the whole picture rather than drawing part of the sum.
    if (!table) return std::unexpected(render::RenderError{render::UnknownWave{harmonic.wave}});
    tables.push_back(std::move(*table));
  }

  const int width = std::clamp(options.width, kMinWidth, kMaxWidth);
  // Header, two panels each with its gap, and 24 units for the bottom line of text.
  const int height = static_cast<int>(kHeader + 2 * (kPanel + kGap) + 24);
  auto canvas = Canvas::create(options.format, width, height);
  if (!canvas) return std::unexpected(canvas.error());
  Canvas& c = *canvas;

  c.text({kMargin, 24}, fit_text(c, "sound " + std::string(name), 17, width - 2 * kMargin, true), 17, kInk, Align::Left,
         true);
  // The optional facts are appended only when nonzero or present, and fit_text trims the line to
  // the canvas width.
  std::string facts = fmt::format("volume {}  sustain {}", short_number(sound->volume), short_number(sound->sustain));
  if (sound->noise != 0.0f) facts += fmt::format("  noise {}", short_number(sound->noise));
  if (sound->distortion != 0.0f) facts += fmt::format("  distortion {}", short_number(sound->distortion));
  if (sound->vibrato.depth != 0.0f) {
    facts += fmt::format("  vibrato {} Hz × {}", short_number(sound->vibrato.rate), short_number(sound->vibrato.depth));
  }
  if (sound->tremolo.depth != 0.0f) {
    facts += fmt::format("  tremolo {} Hz × {}", short_number(sound->tremolo.rate), short_number(sound->tremolo.depth));
  }
  if (!sound->samples.empty()) facts += fmt::format("  {} sample zone(s)", sound->samples.size());
  if (!sound->voice.empty()) facts += "  voice " + sound->voice;
  c.text({kMargin, 42}, fit_text(c, facts, 11, width - 2 * kMargin), 11, kMuted);

  // Top left: one cycle of the summed harmonics.
  const double top = kHeader + 26;
  // Each top panel's share of the width after three margins.
  const double half = (width - 3 * kMargin) / 2.0;
  // The 28 units left of the panel hold the scale labels.
  const double left = kMargin + 28;
  const double wave_w = half - 28;
  panel(c, left, top, wave_w, kPanel, "one cycle");
  std::vector<double> cycle(kCycleSamples);
  double largest = 0.0;
  // Each harmonic's table is read at phase × multiplier, so a ×3 harmonic repeats three times over
  // the note's cycle before weighting.
  for (int i = 0; i < kCycleSamples; ++i) {
    const double phase = static_cast<double>(i) / kCycleSamples;
    double sum = 0.0;
    for (std::size_t k = 0; k < tables.size(); ++k) {
      const double weight = sound->harmonics[k].weight;
      sum += weight * table_at(tables[k], phase * static_cast<double>(sound->harmonics[k].multiplier));
    }
    // A non-finite sum is drawn as 0 so it cannot spoil `largest` and with it the scale.
    cycle[static_cast<std::size_t>(i)] = std::isfinite(sum) ? sum : 0.0;
    largest = std::max(largest, std::fabs(cycle[static_cast<std::size_t>(i)]));
  }
  // The curve is normalised to its largest absolute value. An all-zero cycle uses 1 so nothing is
  // divided by zero.
  const double scale = largest > 0.0 ? largest : 1.0;
  const double mid = top + kPanel / 2;
  c.line({left, mid}, {left + wave_w, mid}, kGrid);
  c.text({left - 4, top + 12}, short_number(scale), 9, kMuted, Align::Right);
  c.text({left - 4, top + kPanel - 4}, short_number(-scale), 9, kMuted, Align::Right);
  // With no harmonics there is no curve, and the text tells a sample-based sound apart from an
  // empty one.
  if (tables.empty()) {
    c.text({left + wave_w / 2, mid - 6}, sound->samples.empty() ? "no harmonics" : "plays sample files", 12, kMuted,
           Align::Centre);
  } else {
    std::vector<Point> points;
    for (int i = 0; i < kCycleSamples; ++i) {
      // x runs edge to edge from i = 0 to kCycleSamples − 1. y keeps 8 units clear of the panel's
      // top and bottom.
      points.push_back({left + wave_w * i / (kCycleSamples - 1),
                        mid - cycle[static_cast<std::size_t>(i)] / scale * (kPanel / 2 - 8)});
    }
    c.polyline(points, kAccent, 1.6);
  }

  // Top right: the harmonics, weight against frequency multiplier.
  const double h_left = kMargin * 2 + half + 10;
  const double h_w = half - 10;
  panel(c, h_left, top, h_w, kPanel, "harmonics (weight at frequency × note)");
  // Only finite values feed the scales. top_multiplier starts at 1, so the axis always reaches at
  // least ×1.05.
  double most = 0.0;
  double top_multiplier = 1.0;
  for (const song::Harmonic& harmonic : sound->harmonics) {
    if (std::isfinite(harmonic.weight)) most = std::max(most, static_cast<double>(std::fabs(harmonic.weight)));
    if (std::isfinite(harmonic.multiplier))
      top_multiplier = std::max(top_multiplier, static_cast<double>(harmonic.multiplier));
  }
  // All-zero weights would otherwise divide the bar heights by zero.
  if (most <= 0.0) most = 1.0;
  const double h_right = h_w - 20;
  // Maps a multiplier into the panel with 5% headroom past the largest. With a top multiplier of
  // 4, a ×4 harmonic sits at 4/4.2 ≈ 0.95 of h_right.
  const auto hx = [&](double m) { return h_left + 10 + std::clamp(m / (top_multiplier * 1.05), 0.0, 1.0) * h_right; };
  std::vector<double> marks;
  for (const double m : ticks(0.0, top_multiplier * 1.05, h_right, 40, marks)) {
    c.text({hx(m), top + kPanel + 13}, "×" + short_number(m), 9, kMuted, Align::Centre);
  }
  // Labels of harmonics close together climb over each other's.
  std::vector<std::pair<double, double>> taken;  // left and right of each label drawn
  for (std::size_t k = 0; k < sound->harmonics.size(); ++k) {
    const song::Harmonic& harmonic = sound->harmonics[k];
    // The same harmonics skipped by the scan above are skipped here, so hx and the bar heights
    // only ever see finite input.
    if (!std::isfinite(harmonic.multiplier) || !std::isfinite(harmonic.weight)) continue;
    const double x = hx(static_cast<double>(harmonic.multiplier));
    // The tallest bar is kPanel − 36 high, leaving room for its label above it.
    const double bar = std::fabs(static_cast<double>(harmonic.weight)) / most * (kPanel - 36);
    c.fill_rect(x - 4, top + kPanel - 4 - bar, 8, bar, palette(k));
    const std::string label =
        (harmonic.duty > 0.0f ? fmt::format("pulse {}", short_number(harmonic.duty)) : harmonic.wave) + " " +
        short_number(harmonic.weight);
    // Half the label's width plus 3 units of padding, used to test for overlap with earlier
    // labels.
    const double half_width = c.text_width(label, 9) / 2 + 3;
    double y = top + kPanel - 8 - bar;
    // If this label overlaps any earlier one, it rises at least 11 units per label drawn so far.
    // With two labels taken, it sits 22 units higher than usual.
    for (const auto& [from, to] : taken) {
      if (x - half_width < to && x + half_width > from)
        y = std::min(y, top + kPanel - 8 - bar - 11.0 * static_cast<double>(taken.size()));
    }
    // Every label is recorded, moved or not, so later labels test against all of them.
    taken.emplace_back(x - half_width, x + half_width);
    c.text({x, y}, label, 9, palette(k), Align::Centre);
  }

  // Below: the level over a note and its release, and the filter's sweep.
  const double env_top = top + kPanel + kGap;
  const double env_left = kMargin + 28;
  const double env_w = width - env_left - kMargin - 44;
  // The note lasts at least 1 s, long enough for the attack and decay plus 0.25 s, and for the
  // whole filter envelope.
  const double note =
      std::max({1.0, static_cast<double>(sound->attack.duration) + static_cast<double>(sound->decay.duration) + 0.25,
                static_cast<double>(sound->filter_envelope.duration)});
  const double release = std::max(static_cast<double>(sound->release.duration), 0.0);
  // A non-finite span falls back to 1 s so tx stays usable.
  const double span = std::isfinite(note + release) ? note + release : 1.0;
  panel(c, env_left, env_top, env_w, kPanel, fmt::format("over a note of {} s and its release", short_number(note)));
  const Colour sweep_colour{0.85, 0.42, 0.1};
  c.text({env_left + env_w, env_top - 8}, "level", 11, kAccent, Align::Right, true);
  // The cutoff legend appears only when there is a filter, placed left of the "level" legend.
  if (sound->filter_cutoff > 0.0f) {
    c.text({env_left + env_w - c.text_width("level", 11, true) - 10, env_top - 8}, "filter cutoff", 11, sweep_colour,
           Align::Right, true);
  }
  const auto tx = [&](double t) { return env_left + t / span * env_w; };
  // The level axis reaches at least 1, or the sustain if that is higher; ly clamps values into the
  // panel.
  const double peak_level = std::max(static_cast<double>(sound->sustain), 1.0);
  const auto ly = [&](double v) { return env_top + kPanel - 4 - std::clamp(v / peak_level, 0.0, 1.0) * (kPanel - 12); };
  c.line({tx(note), env_top}, {tx(note), env_top + kPanel}, kMuted, 1.0, true);
  // When the note's end is within 80 units of the right edge, its label flips to the left of the
  // line.
  const bool late = tx(note) > env_left + env_w - 80;
  c.text({tx(note) + (late ? -3 : 3), env_top + 12}, "note ends", 9, kMuted, late ? Align::Right : Align::Left);
  c.text({env_left - 4, ly(peak_level) + 8}, short_number(peak_level), 9, kMuted, Align::Right);
  c.text({env_left - 4, ly(0)}, "0", 9, kMuted, Align::Right);
  std::vector<Point> level;
  const bool filtered = sound->filter_cutoff > 0.0f;
  double top_cutoff = 1.0;
  // top_cutoff is gathered in the same pass as the level. It starts at 1 so the sweep is never
  // divided by zero.
  for (int i = 0; i <= kCycleSamples; ++i) {
    const double t = span * i / kCycleSamples;
    top_cutoff = std::max(top_cutoff, cutoff_at(*sound, t));
    level.push_back({tx(t), ly(level_at(*sound, t, note))});
  }
  c.polyline(level, kAccent, 2.0);
  if (filtered) {
    std::vector<Point> sweep;
    for (int i = 0; i <= kCycleSamples; ++i) {
      const double t = span * i / kCycleSamples;
      // The cutoff has its own scale, from 0 Hz at the bottom to top_cutoff at the top, and shares
      // only the time axis with the level.
      sweep.push_back({tx(t), env_top + kPanel - 4 - cutoff_at(*sound, t) / top_cutoff * (kPanel - 12)});
    }
    c.polyline(sweep, sweep_colour, 1.6);
    c.text({env_left + env_w + 4, env_top + 14}, fmt::format("{} Hz", short_number(top_cutoff)), 9, sweep_colour);
    c.text({env_left + env_w + 4, env_top + kPanel}, "0 Hz", 9, sweep_colour);
  }
  // The marks vector filled for the harmonics axis is passed again here.
  for (const double t : ticks(0.0, span, env_w, 60, marks)) {
    c.text({tx(t), env_top + kPanel + 13}, short_number(t) + " s", 9, kMuted, Align::Centre);
  }
  // A summary line under the panel carries the numbers the curves are drawn from.
  c.text({env_left + 4, env_top + kPanel + 28},
         fmt::format("attack {} s, decay {} s, release {} s{}", short_number(sound->attack.duration),
                     short_number(sound->decay.duration), short_number(sound->release.duration),
                     filtered ? fmt::format("; filter {} Hz + {} over {} s", short_number(sound->filter_cutoff),
                                            short_number(sound->filter_env_amount),
                                            short_number(sound->filter_envelope.duration))
                              : std::string("; no filter")),
         10, kInk);
  return c.finish();
}

}  // namespace melodrome::plot
