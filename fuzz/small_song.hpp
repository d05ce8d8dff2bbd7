#pragma once
/// What the render and session targets leave out before rendering: a song
/// too big to render in a moment, told apart by walking the same expansion
/// the renderer walks, with a budget.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "src/song/frames.hpp"
#include "src/render/document_bank.hpp"
#include "src/render/expansion.hpp"
#include "src/render/note_values.hpp"
#include "src/render/sound_lookup.hpp"
#include "src/render/song_layers.hpp"
#include "src/track/song_program.hpp"

namespace melodrome::fuzz {

inline constexpr std::size_t kMaxLayers = 8;
inline constexpr std::size_t kMaxNotes = 512;              // placed notes of one layer
inline constexpr std::uint64_t kMaxFrames = 3 * 44100;     // the end of any layer
inline constexpr std::uint64_t kMaxNoteFrames = 20 * 44100;  // all notes of the song together

inline std::uint64_t sum(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

/// The notes a layer would place, counted without placing them; false once
/// the count passes kMaxNotes (a layer placed twice at every level of a deep
/// chain would place more notes than there is memory).
inline bool few_notes(const track::Layer& root, const render::DocumentBank& bank) {
  std::size_t notes = 0;
  std::vector<std::pair<const track::Layer*, std::size_t>> stack{{&root, 0}};
  std::vector<const track::Layer*> path{&root};
  while (!stack.empty()) {
    auto& [layer, next] = stack.back();
    if (next == 0) {
      notes += layer->notes.size();
      for (const auto& placement : layer->motifs) {
        if (const auto* motif = bank.motif(placement.motif)) notes += motif->notes.size();
      }
      if (notes > kMaxNotes) return false;
    }
    if (next == layer->subtracks.size()) {
      stack.pop_back();
      path.pop_back();
      continue;
    }
    const track::Layer* placed = bank.layer(layer->subtracks[next++].layer);
    // A cycle or an unknown name ends the render with an error there.
    if (!placed || std::find(path.begin() + 1, path.end(), placed) != path.end()) continue;
    if (stack.size() > kMaxNotes) return false;
    stack.emplace_back(placed, 0);
    path.push_back(placed);
  }
  return true;
}

/// Whether every layer of the song renders few frames.
inline bool small_song(const track::SongProgram& program, const std::string& name) {
  const auto& sections = program.document.sections;
  const render::DocumentBank bank(sections);
  const auto song = render::resolve_song_layers(sections, bank, name);
  if (!song) return true;  // fails at once
  if (song->layers.size() > kMaxLayers) return false;
  std::uint64_t note_frames = 0;
  for (const track::Layer* layer : song->layers) {
    if (!few_notes(*layer, bank)) return false;
    if (layer->loop && song::seconds_to_frames(song->tempo.seconds_at(layer->loop->length)) > kMaxFrames) {
      return false;
    }
    render::FlatNotes flat;
    render::NameStack names;
    if (!render::flatten_into(*layer, 0.0f, 0.0f, std::nullopt, render::layer_voicing(*layer, bank), std::nullopt,
                              bank, names, flat)) {
      continue;
    }
    for (const auto& placed : flat) {
      const auto sound = render::resolve_sound(bank, placed.note.sound);
      if (!sound) continue;
      const std::uint64_t start = song::seconds_to_frames(song->tempo.seconds_at(placed.note.start));
      const std::uint64_t frames =
          sum(render::note_length_frames(song->tempo, placed.note.start, placed.note.duration()),
                               song::seconds_to_frames(sound->release.duration));
      if (frames == 0) continue;
      if (sum(start, frames) > kMaxFrames) return false;
      note_frames = sum(note_frames, frames);
      if (note_frames > kMaxNoteFrames) return false;
    }
  }
  return true;
}

}  // namespace melodrome::fuzz
