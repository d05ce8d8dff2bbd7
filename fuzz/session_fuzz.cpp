// Sessions on small loaded documents: a document, a session script and, at
// times the script gives, reloads of a second document, rendered in blocks
// of varying length as a player would, commands arriving as the position
// reaches their frame. The input is the document, a line "---", the script
// (where "<time> reload" brings in the second document) and optionally
// another "---" and the second document. Every song of both must be small
// enough to render in a moment, and the session is rendered for a few
// seconds at most.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.hpp"
#include "fuzz/small_song.hpp"
#include "src/live/session.hpp"
#include "src/live/session_script.hpp"
#include "src/render/worker_pool.hpp"
#include "src/text/text.hpp"
#include "src/track/song_program.hpp"

namespace {

using namespace melodrome;

constexpr std::uint64_t kMaxSessionFrames = 6 * 44100;
constexpr std::size_t kMaxBlock = 4096;
/// Songs faster than this take too many beats and bar lines to walk in a moment.
constexpr float kMaxBpm = 2000.0f;

std::optional<track::SongProgram> small_program(std::string_view text) {
  auto document = track::TrackDocument::parse_with(text, false);
  if (!document) return std::nullopt;
  auto program = track::SongProgram::from_document(std::move(*document), std::nullopt);
  if (!program) return std::nullopt;
  for (const auto& entry : program->document.sections.songs.entries) {
    if (!(entry.value.tempo.bpm <= kMaxBpm) || !fuzz::small_song(*program, entry.name)) return std::nullopt;
  }
  return std::move(*program);
}

/// The parts of the input cut at lines "---".
std::vector<std::string_view> parts_of(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    if (text.substr(at, end - at) == "---") {
      parts.push_back(text.substr(start, at - start));
      start = std::min(end + 1, text.size());
    }
    at = end + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::document_text(data, size);
  if (!text) return 0;
  const std::vector<std::string_view> parts = parts_of(*text);
  if (parts.size() < 2) return 0;
  auto first = small_program(parts[0]);
  if (!first) return 0;
  std::shared_ptr<const track::SongProgram> second;
  if (parts.size() > 2) {
    auto loaded = small_program(parts[2]);
    if (!loaded) return 0;
    second = std::make_shared<const track::SongProgram>(std::move(*loaded));
  }

  // The reloads are taken out of the script; the commands are read as the
  // player reads them, against the newest document.
  std::string script_text;
  std::vector<std::uint64_t> reloads;
  for (std::string_view line : text::split_lines(parts[1])) {
    const std::string_view trimmed = text::trim(line);
    if (const std::size_t space = trimmed.find(' ');
        space != std::string_view::npos && text::trim(trimmed.substr(space)) == "reload") {
      if (const auto frame = live::parse_time(trimmed.substr(0, space)); frame && second) reloads.push_back(*frame);
      continue;
    }
    script_text.append(line).push_back('\n');
  }
  const track::SongProgram& newest = second ? *second : *first;
  auto script = live::parse_script(script_text, newest.document.sections);
  if (!script) return 0;
  live::SessionSetup setup;
  setup.song = script->song.value_or(first->entry);
  setup.seed = script->seed.value_or(0);
  if (!first->document.sections.songs.find(setup.song)) return 0;
  if (!live::check_session(*first, setup.song, {}, true)) return 0;

  static render::WorkerPool pool(1);
  auto session = live::Session::open(*first, std::move(setup), pool);
  if (!session) return 0;
  std::vector<float> buffer;
  std::size_t next_command = 0;
  std::size_t next_reload = 0;
  std::uint32_t cut = static_cast<std::uint32_t>(size) * 2654435761u + 1;
  while (!session->ended() && session->position() < kMaxSessionFrames) {
    const std::uint64_t at = session->position();
    while (next_command < script->commands.size() && script->commands[next_command].frame <= at) {
      live::TimedCommand command = script->commands[next_command++];
      command.frame = at;
      if (!session->add_command(std::move(command))) return 0;
    }
    while (next_reload < reloads.size() && reloads[next_reload] <= at) {
      ++next_reload;
      (void)session->reload(second);
    }
    cut = cut * 1664525u + 1013904223u;
    std::uint64_t frames = 1 + (cut >> 8) % kMaxBlock;
    if (next_command < script->commands.size()) frames = std::min(frames, script->commands[next_command].frame - at);
    if (next_reload < reloads.size()) frames = std::min(frames, reloads[next_reload] - at);
    buffer.resize(2 * std::max<std::uint64_t>(frames, 1));
    const auto made = session->render(buffer);
    if (!made) {
      (void)live::message(made.error());
      return 0;
    }
    (void)session->take_refused();
    (void)session->status();
  }
  return 0;
}
