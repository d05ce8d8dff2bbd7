#include "src/song/song.hpp"

namespace melodrome::song {

namespace {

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
  return "==";
}

}  // namespace melodrome::song
