#include "src/track/song_program.hpp"

#include "src/track/source_reader.hpp"

namespace melodrome::track {

std::expected<SongProgram, sections::ParseError> SongProgram::load(const std::filesystem::path& path) {
  auto text = read_source(path);
  if (!text) return fail(sections::Section{{sections::InnerKind::Entry, message(text.error())}});
  return SongProgram{};
}

}  // namespace melodrome::track
