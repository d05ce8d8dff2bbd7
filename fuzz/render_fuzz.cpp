// The renderer on small loaded documents: the entry song of a document that
// loads is rendered to its stereo mix, when it is small enough to render in
// a moment.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.hpp"
#include "fuzz/small_song.hpp"
#include "tests/render/whole_song.hpp"
#include "src/track/song_program.hpp"

using namespace melodrome;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::document_text(data, size);
  if (!text) return 0;
  auto document = track::TrackDocument::parse_with(*text, false);
  if (!document) return 0;
  auto program = track::SongProgram::from_document(std::move(*document), std::nullopt);
  if (!program || !fuzz::small_song(*program, program->entry)) return 0;
  const auto mix = render::render_song_stereo_with(*program, program->entry, std::nullopt, true);
  if (!mix) (void)render::message(mix.error());
  return 0;
}
