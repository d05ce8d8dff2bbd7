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

}  // namespace melodrome::song
