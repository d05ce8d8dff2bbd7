/*
 * Dump walks a parsed TrackDocument through overloaded call operators, appending each value to
 * text as a space-ended token. Floats appear as hex bits, optionals as '-' or '+value', vectors as
 * a size then the items, maps in key order, and variants as their alternative index then the
 * value. Struct overloads hand their fields to all, which calls the matching overload for each
 * field in turn, so the field order written in each overload is the output order. Notes,
 * placements and section entries start new lines, so a text diff points at the element that
 * differs. dump runs a fresh Dump over one document and returns its text.
 */
#pragma once
/// Every field of a parsed track document as text, floats by their bits (a
/// NaN by its sign only), so that two models compare bit for bit and a
/// difference shows where it is. Written apart from the writer on purpose: it
/// prints fields the writer leaves out.

#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "src/track/track_sections.hpp"

namespace melodrome::writer::testing {

class Dump {
 public:
  // Output accumulates here. Calls only append, so a Dump reused for a second document would hold
  // both.
  std::string text;

  // Printing bits keeps 0 and -0, and any two floats that would print alike in decimal, distinct;
  // 1.0f gives '3f800000 '. NaN payload bits are dropped, so NaNs differ only by sign.
  void operator()(float v) {
    if (std::isnan(v)) {
      text += std::signbit(v) ? "-nan " : "nan ";
    } else {
      text += fmt::format("{:08x} ", std::bit_cast<std::uint32_t>(v));
    }
  }
  void operator()(bool v) { text += v ? "T " : "F "; }
  void operator()(std::uint64_t v) { text += fmt::format("{} ", v); }
  void operator()(std::uint32_t v) { text += fmt::format("{} ", v); }
  void operator()(std::uint8_t v) { text += fmt::format("{} ", v); }
  // Quotes keep an empty string and leading or trailing spaces visible.
  void operator()(const std::string& v) { text += fmt::format("'{}' ", v); }
  template <class T>
  void operator()(const std::optional<T>& v) {
    if (!v) {
      text += "- ";
      return;
    }
    // The '+' joins the value's own token: a present uint32 zero prints '+0 ', an absent one
    // prints '- '.
    text += "+";
    (*this)(*v);
  }
  template <class T>
  void operator()(const std::vector<T>& v) {
    // Printing the size first makes two lists of different lengths differ before their items are
    // compared.
    text += fmt::format("[{}: ", v.size());
    for (const auto& item : v) (*this)(item);
    text += "] ";
  }
  // std::map iterates in key order, so the output does not depend on the order in which entries
  // were inserted.
  template <class K, class V, class C>
  void operator()(const std::map<K, V, C>& m) {
    text += "{ ";
    for (const auto& [k, v] : m) {
      (*this)(k);
      (*this)(v);
    }
    text += "} ";
  }
  template <class... Ts>
  void operator()(const std::variant<Ts...>& v) {
    // The index separates alternatives whose fields print alike, such as Lowpass and Highpass,
    // which each print one cutoff.
    text += fmt::format("<{}> ", v.index());
    std::visit([this](const auto& alternative) { (*this)(alternative); }, v);
  }
  // The fold calls operator() on each field left to right, and overload resolution picks the
  // struct, container or scalar overload from the field's type.
  template <class... Ts>
  void all(const Ts&... fields) {
    ((*this)(fields), ...);
  }

  void operator()(const song::Curve& c) { all(c.ease_in, c.ease_out); }
  void operator()(const song::WavePoint& p) { all(p.x, p.y, p.curve); }
  void operator()(const song::PitchSegment& s) { all(s.delta, s.length, s.curve); }
  void operator()(const song::Arpeggio& a) { all(a.offsets, a.rate); }
  // The points of written_pitch are copied into a vector so the generic vector overload can print
  // them, followed by its beats.
  void operator()(const song::Note& n) {
    text += "\n  note ";
    all(n.sound, n.start, n.pitch, n.segments, n.last_segment, n.volume_curve, n.text, n.text_mark, n.arpeggio,
        n.volume, n.pitch_repeat, n.volume_repeat,
        std::vector<song::WavePoint>(n.written_pitch.points().begin(), n.written_pitch.points().end()),
        n.written_pitch.beats());
  }
  void operator()(const song::NoteOverride& o) {
    all(o.index, o.skip, o.pitch, o.start, o.duration, o.glide, o.volume, o.text, o.pitch_curve);
  }
  void operator()(const song::PlacementTrim& t) { all(t.from, t.count); }
  void operator()(const song::MotifInstance& m) {
    text += "\n  motif ";
    all(m.motif, m.start, m.sound, m.transpose, m.tuning, m.trim, m.overrides);
  }
  void operator()(const song::SubtrackInstance& s) {
    text += "\n  subtrack ";
    all(s.layer, s.start, s.sound, s.transpose, s.tuning, s.trim, s.overrides);
  }
  void operator()(const song::Lowpass& e) { all(e.cutoff_hz); }
  void operator()(const song::Highpass& e) { all(e.cutoff_hz); }
  void operator()(const song::LowpassParam& e) { all(e.max_cutoff_hz, e.min_cutoff_hz, e.param); }
  void operator()(const song::HighpassParam& e) { all(e.max_cutoff_hz, e.min_cutoff_hz, e.param); }
  void operator()(const song::Echo& e) { all(e.delay_seconds, e.feedback, e.mix); }
  void operator()(const song::Tremolo& e) { all(e.rate_hz, e.depth); }
  void operator()(const song::Bitcrusher& e) { all(e.bits); }
  void operator()(const song::Compressor& e) { all(e.threshold, e.ratio, e.attack_seconds, e.release_seconds); }
  void operator()(const song::Eq& e) { all(e.low_gain_db, e.high_gain_db, e.low_freq_hz, e.high_freq_hz); }
  void operator()(const song::DelaySync& e) { all(e.beats, e.feedback, e.mix); }
  void operator()(const song::Reverb& e) { all(e.room_size, e.decay, e.mix, e.predelay_seconds); }
  void operator()(const song::NamedReverb& e) { all(e.preset); }
  void operator()(const track::VolumeBinding& b) { all(b.param, b.scale); }
  void operator()(const track::LayerLoop& l) { all(l.length, l.skip); }
  void operator()(const track::Layer& l) {
    all(l.name, l.notes, l.motifs, l.subtracks, l.effects, l.volume, l.volume_binding, l.pan, l.tuning, l.root, l.loop,
        l.mute, l.solo);
  }
  void operator()(const song::SongTempo& t) { all(t.bpm, t.ratio); }
  void operator()(const song::TempoBinding& b) { all(b.param, b.scale); }
  void operator()(const song::Signature& s) { all(s.beats_per_bar, s.beat_unit); }
  void operator()(const song::Marker& m) { all(m.name, m.beat); }
  void operator()(const song::NoTempoChange&) { text += "none "; }
  void operator()(const song::CarryTempo& t) { all(t.factor); }
  void operator()(const song::AbsoluteTempo& t) { all(t.bpm); }
  void operator()(const song::JumpTransition& t) { all(t.motif, t.sound); }
  void operator()(const song::PlaysSource&) { text += "plays "; }
  void operator()(const song::RandomSource&) { text += "random "; }
  void operator()(const song::ParamSource& p) { all(p.name); }
  // The comparison is cast to uint32_t to reach the integer overload, since Dump has no overload
  // for enum types; VoiceOverride's kind below is handled the same way.
  void operator()(const song::JumpCondition& c) { all(c.source, static_cast<std::uint32_t>(c.comparison), c.value); }
  void operator()(const song::Jump& j) { all(j.target, j.skip, j.tempo, j.via, j.condition); }
  void operator()(const song::JumpAt& j) { all(j.at, j.jump); }
  void operator()(const song::Stinger& s) { all(s.motif, s.sound); }
  void operator()(const song::Song& s) {
    all(s.layers, s.tempo, s.tempo_binding, s.volume_binding, s.signature, s.seed, s.length, s.markers, s.params,
        s.jumps, s.jump_ats, s.stingers);
  }
  void operator()(const song::Harmonic& h) { all(h.wave, h.multiplier, h.weight, h.duty); }
  void operator()(const song::Modulation& m) { all(m.wave, m.rate, m.depth); }
  void operator()(const song::EnvelopeStage& s) { all(s.duration, s.curve); }
  void operator()(const song::SampleZone& z) { all(z.path, z.low, z.high); }
  void operator()(const song::VoiceOverride& o) { all(static_cast<std::uint32_t>(o.kind), o.value); }
  void operator()(const song::Sound& s) {
    all(s.harmonics, s.vibrato, s.tremolo, s.samples, s.arpeggio, s.voice, s.voice_overrides, s.ensemble, s.attack,
        s.decay, s.release, s.filter_envelope, s.slide_amount, s.slide_time, s.distortion, s.sustain, s.noise, s.volume,
        s.steps, s.detune, s.vol_jitter, s.filter_cutoff, s.filter_env_amount, s.duty_sweep);
  }
  void operator()(const song::Tuning& t) { all(t.ratios, t.period); }
  void operator()(const track::Wave& w) { all(w.points); }
  void operator()(const track::Subtitle& s) { all(s.text, s.beat); }
  void operator()(const track::SubtitleTrack& t) { all(t.subtitles); }
  void operator()(const track::Motif& m) { all(m.notes); }
  void operator()(const track::Snapshot& s) { all(s.values); }
  void operator()(const track::ReverbPreset& p) { all(p.room_size, p.decay, p.mix, p.predelay); }
  // The preamble comes first, then each entry on a new '## ' line with its name and value in list
  // order, so two documents whose blocks are in different orders differ.
  template <class T>
  void operator()(const text::SectionList<T>& list) {
    all(list.preamble);
    for (const auto& entry : list.entries) {
      text += "\n## ";
      all(entry.name, entry.value);
    }
    text += "\n";
  }
  void operator()(const text::OwnedInstance& i) { all(i.name, i.lines, i.children); }
  void operator()(const text::UnknownSection& u) { all(u.name, u.lines, u.instances); }
  void operator()(const text::Meta& m) { all(m.title, m.author, m.description, m.tags); }
  // Sections print in a fixed order after the prelude and meta, with unknown sections last.
  void operator()(const track::TrackDocument& d) {
    const track::TrackSections& s = d.sections;
    all(d.prelude, d.meta, s.songs, s.layers, s.sounds, s.tunings, s.waves, s.subtitles, s.motifs, s.snapshots,
        s.reverbs, d.unknown);
  }
};

// The text is moved out because the local Dump is discarded on return.
inline std::string dump(const track::TrackDocument& document) {
  Dump d;
  d(document);
  return std::move(d.text);
}

}  // namespace melodrome::writer::testing
