// One entry grammar alone on one block's body. Built once per grammar, the
// grammar's parse function named by MELODROME_FUZZ_ENTRY (fuzz/CMakeLists.txt).

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.hpp"
#include "src/track/entries/layer.hpp"
#include "src/track/entries/motif.hpp"
#include "src/track/entries/reverb_preset.hpp"
#include "src/track/entries/snapshot.hpp"
#include "src/track/entries/subtitle.hpp"
#include "src/track/entries/wave.hpp"
#include "src/track/song_parser.hpp"
#include "src/track/sound_parser.hpp"
#include "src/track/tuning_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = melodrome::fuzz::document_text(data, size);
  if (!text) return 0;
  const auto lines = melodrome::fuzz::block_lines(*text);
  const auto parsed = MELODROME_FUZZ_ENTRY(lines);
  if (!parsed) (void)melodrome::text::message(parsed.error());
  return 0;
}
