// The whole loader on one document: splitting, every section's entries, the
// whole-document checks and imports (the first few imports are the document
// itself, so merging and renaming run on whatever the input holds).

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.hpp"
#include "src/track/song_program.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace melodrome;
  const auto text = fuzz::document_text(data, size);
  if (!text) return 0;
  auto document = track::TrackDocument::parse_with(*text, false);
  if (!document) {
    (void)text::message(document.error());
    return 0;
  }
  // Every import path names a new file, as nested folders would, so answering
  // each would never end: the first few are the document, the rest missing.
  int answers = 4;
  const text::Fetch fetch = [&text, &answers](const std::filesystem::path&, bool) -> std::optional<std::string> {
    if (answers == 0) return std::nullopt;
    --answers;
    return std::string(*text);
  };
  if (auto resolved = document->resolve_imports_with_strictness(std::filesystem::path("fuzz"), false, false, fetch);
      !resolved) {
    (void)text::message(resolved.error());
    return 0;
  }
  auto program = track::SongProgram::from_document(std::move(*document), std::nullopt);
  if (!program) (void)text::message(program.error());
  return 0;
}
