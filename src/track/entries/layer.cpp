#include "src/track/entries/layer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "src/text/platform.hpp"
#include "src/text/result.hpp"
#include "src/text/text.hpp"
#include "src/song/float_order.hpp"
#include "src/track/clauses.hpp"
#include "src/track/effect_parser.hpp"
#include "src/track/layer_lines.hpp"
#include "src/track/value_parsers.hpp"

namespace melodrome::track {

namespace {

using text::TokenStream;
using Done = std::expected<void, ParseError>;
using song::rename;
using song::Renames;

Done apply_volume(Layer& layer, std::string_view argument, std::size_t line) {
  TokenStream tokens(argument);
  const auto first = tokens.next();
  if (!first) return line_error(line, "@volume needs a value or 'param <name>'");
  if (*first == "param") {
    auto binding = parse_param_binding(tokens, "volume", line);
    if (!binding) return fail(std::move(binding.error()));
    layer.volume_binding = VolumeBinding{std::move(binding->param), binding->scale};
    return {};
  }
  auto gain = parse_float(*first, "volume", line);
  if (!gain) return fail(std::move(gain.error()));
  layer.volume = *gain;
  layer.volume_binding.reset();
  return {};
}

Done apply_loop(Layer& layer, std::string_view argument, std::size_t line) {
  TokenStream tokens(argument);
  auto length = parse_required_float(tokens, "loop needs a length", "loop", line);
  if (!length) return fail(std::move(length.error()));
  LayerLoop loop{*length, 0.0f};
  auto word = tokens.next();
  if (word && *word == "skip") {
    auto skip = parse_required_float(tokens, "loop skip needs a value", "skip", line);
    if (!skip) return fail(std::move(skip.error()));
    loop.skip = *skip;
    word = tokens.next();
    if (word && *word != "wrap") return line_error(line, "extra tokens after loop skip");
  }
  if (word) {
    if (*word != "wrap") return line_error(line, fmt::format("unexpected loop token '{}'", *word));
    loop.wrap = true;
    if (tokens.next()) return line_error(line, "extra tokens after loop wrap");
  }
  layer.loop = loop;
  return {};
}

/// Stores a parsed value in `field`, or passes the failure on.
template <class T>
Done store(T& field, Parsed<T>&& value) {
  if (!value) return fail(std::move(value.error()));
  field = *value;
  return {};
}

/// One layer directive, keyword without its '@'; a later one overwrites an
/// earlier one and effects are appended.
Done apply_directive(Layer& layer, std::string_view keyword, std::string_view argument, std::size_t line) {
  if (keyword == "volume") return apply_volume(layer, argument, line);
  if (keyword == "pan") return store(layer.pan, parse_float(argument, "pan", line));
  if (keyword == "mute") return store(layer.mute, parse_bool(argument, "mute", line));
  if (keyword == "solo") return store(layer.solo, parse_bool(argument, "solo", line));
  if (keyword == "loop") return apply_loop(layer, argument, line);
  if (keyword == "root") return store(layer.root, parse_float(argument, "root", line));
  if (keyword == "tuning") {
    layer.tuning = std::string(argument);
    return {};
  }
  if (keyword == "effect") {
    auto effect = parse_effect(argument, line);
    if (!effect) return fail(std::move(effect.error()));
    layer.effects.push_back(std::move(*effect));
    return {};
  }
  return line_error(line, fmt::format("unknown layer directive '{}'", keyword));
}

/// The item the most recent content line created: what indented lines refine.
enum class Current { Nothing, Note, Motif, Subtrack };

/// Sorts by start in the total order of floats, notes with equal starts in
/// written order. Equivalent to a stable sort of the notes themselves, but it
/// sorts small keys and then moves each note about once, since a note is large.
void sort_by_start(std::vector<song::Note>& notes) {
  const auto by_start = [](const song::Note& a, const song::Note& b) {
    return song::total_order_less(a.start, b.start);
  };
  if (std::is_sorted(notes.begin(), notes.end(), by_start)) return;
  if (notes.size() > std::numeric_limits<std::uint32_t>::max()) {
    std::stable_sort(notes.begin(), notes.end(), by_start);
    return;
  }
  // The position in the key's low half keeps equal starts in written order.
  std::vector<std::uint64_t> keys(notes.size());
  for (std::size_t i = 0; i < notes.size(); ++i) {
    keys[i] = (std::uint64_t{song::total_order_key(notes[i].start)} << 32) | i;
  }
  std::sort(keys.begin(), keys.end());
  // Place note keys[i] at i by following each cycle of the permutation once;
  // a placed position is marked by setting its key to its own index.
  for (std::size_t i = 0; i < notes.size(); ++i) {
    std::size_t from = keys[i] & 0xFFFFFFFFu;
    if (from == i) continue;
    song::Note held = std::move(notes[i]);
    std::size_t to = i;
    while (from != i) {
      notes[to] = std::move(notes[from]);
      keys[to] = to;
      to = from;
      from = keys[from] & 0xFFFFFFFFu;
    }
    notes[to] = std::move(held);
    keys[to] = to;
  }
}

}  // namespace

std::string_view message(LayerBodyError error) {
  switch (error) {
    case LayerBodyError::CurveWithoutNote:
      return "indented pitch/volume curve without a preceding note";
    case LayerBodyError::OverrideWithoutPlacement:
      return "indented override without a preceding motif or subtrack instance";
  }
  return {};
}

std::expected<Layer, text::ParseError> Layer::parse(std::span<const std::string_view> lines) {
  Layer layer;
  // At most one note per line: growing the list never moves a note. A big
  // layer's notes are megabytes, touched once each as they are written.
  layer.notes.reserve(lines.size());
  text::advise_large_pages(layer.notes.data(), layer.notes.capacity() * sizeof(song::Note));
  Current current = Current::Nothing;
  const auto failed = [](std::size_t line, const ParseError& error) {
    return text::fail(section_at(line, message(error)));
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t line = i + 1;
    const bool indented = is_indented(lines[i]);
    const std::string_view text = text::trim(lines[i]);
    if (text.empty()) continue;

    if (text.front() == '@') {
      for (const std::string_view directive : split_directives(text)) {
        const auto [keyword, argument] = split_directive(directive);
        if (auto done = apply_directive(layer, keyword, argument, line); !done) {
          return failed(line, done.error());
        }
      }
      continue;
    }

    if (indented) {
      std::expected<void, ParseError> done;
      if (is_note_curve(text)) {
        if (current != Current::Note) {
          return text::fail(section_at(line, std::string(message(LayerBodyError::CurveWithoutNote))));
        }
        done = apply_note_curve(layer.notes.back(), text, line);
      } else if (current == Current::Motif) {
        done = apply_placement_override(layer.motifs.back(), text, line);
      } else if (current == Current::Subtrack) {
        done = apply_placement_override(layer.subtracks.back(), text, line);
      } else {
        return text::fail(section_at(line, std::string(message(LayerBodyError::OverrideWithoutPlacement))));
      }
      if (!done) return failed(line, done.error());
      continue;
    }

    if (track_line_kind(text) == TrackLineKind::Note) {
      // Built where it is kept: a note is large, and most lines are notes.
      if (auto done = read_layer_note(layer.notes.emplace_back(), text, line); !done) return failed(line, done.error());
      current = Current::Note;
      continue;
    }
    auto item = parse_track_line(text, line);
    if (!item) return failed(line, item.error());
    if (auto* motif = std::get_if<song::MotifInstance>(&*item)) {
      layer.motifs.push_back(std::move(*motif));
      current = Current::Motif;
    } else {
      layer.subtracks.push_back(std::move(std::get<song::SubtrackInstance>(*item)));
      current = Current::Subtrack;
    }
  }

  sort_by_start(layer.notes);
  return layer;
}

void Layer::rename_references(const Renames& renames) {
  rename(name, renames);
  rename(tuning, renames);
  for (song::Note& note : notes) rename(note.sound, renames);
  for (song::MotifInstance& placement : motifs) {
    rename(placement.motif, renames);
    rename(placement.sound, renames);
    rename(placement.tuning, renames);
  }
  for (song::SubtrackInstance& placement : subtracks) {
    rename(placement.layer, renames);
    rename(placement.sound, renames);
    rename(placement.tuning, renames);
  }
  for (song::Effect& effect : effects) {
    if (auto* reverb = std::get_if<song::NamedReverb>(&effect)) rename(reverb->preset, renames);
  }
}

}  // namespace melodrome::track
