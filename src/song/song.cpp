/*
 * Applies an aliased import's renames to the names a song refers to, spells comparisons as
 * written, and resolves a song position to a beat through the song's markers.
 */
#include "src/song/song.hpp"

namespace melodrome::song {

namespace {

// A jump's condition keeps its parameter name, since parameters are the song's own.
void rename_jump(Jump& jump, const Renames& renames) {
  rename(jump.target, renames);
  if (jump.via) {
    rename(jump.via->motif, renames);
    rename(jump.via->sound, renames);
  }
}

}  // namespace

void Song::rename_references(const Renames& renames) {
  for (auto& layer : layers) rename(layer, renames);
  for (auto& jump : jumps) rename_jump(jump, renames);
  for (auto& jump_at : jump_ats) rename_jump(jump_at.jump, renames);
  for (auto& stinger : stingers) {
    rename(stinger.motif, renames);
    rename(stinger.sound, renames);
  }
}

std::string_view comparison_text(Comparison comparison) {
  switch (comparison) {
    case Comparison::Less:
      return "<";
    case Comparison::LessOrEqual:
      return "<=";
    case Comparison::Greater:
      return ">";
    case Comparison::GreaterOrEqual:
      return ">=";
    case Comparison::Equal:
      return "==";
    case Comparison::NotEqual:
      return "!=";
  }
  // Reached only for a value outside the six enumerators, which reads as "==".
  return "==";
}

std::optional<float> Song::beat_of(const SongPosition& at) const {
  if (const float* beat = std::get_if<float>(&at)) return *beat;
  const std::string& name = std::get<std::string>(at);
  // A linear search that returns the first marker with the name.
  for (const Marker& marker : markers) {
    if (marker.name == name) return marker.beat;
  }
  return std::nullopt;
}

}  // namespace melodrome::song
