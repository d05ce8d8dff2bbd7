#pragma once
// What the session tests share: documents made of a few layers, and a
// session played through with its trace, output and subtitles.

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/live/session.hpp"
#include "src/live/session_error.hpp"
#include "src/live/session_script.hpp"
#include "src/text/parse_error.hpp"
#include "src/track/track_sections.hpp"

namespace melodrome::live {

/// Shared by every document: "s" is one beat of sine, "t" four, "p" one
/// beat with half a second of release.
constexpr std::string_view kLayers =
    "# Sounds\n## pluck\nsine 1\n@release 0.5\n"
    "# Layers\n## s\nsine 0 0 1\n## t\nsine 0 0 4\n## p\npluck 0 0 1\n";

inline track::SongProgram program_of(const std::string& songs) {
  auto document = track::TrackDocument::parse_with(songs + std::string(kLayers), false);
  EXPECT_TRUE(document) << (document ? "" : text::message(document.error()));
  if (!document) return {};
  auto program = track::SongProgram::from_document(std::move(*document), std::nullopt);
  EXPECT_TRUE(program) << (program ? "" : text::message(program.error()));
  return program ? std::move(*program) : track::SongProgram{};
}

struct Played {
  std::vector<std::string> trace;
  std::vector<float> out;
  std::string error;
  std::string subtitles;  ///< as WebVTT
};

/// The session's next frames added to `result.out`; false, with the error
/// in `result.error`, when it fails.
inline bool render_into(Session& session, std::span<float> buffer, Played& result) {
  const auto made = session.render(buffer);
  if (!made) {
    result.error = message(made.error());
    return false;
  }
  result.out.insert(result.out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(2 * *made));
  return true;
}

inline Played run(const track::SongProgram& program, const std::string& script_text, std::uint64_t block = 4096,
                  std::uint32_t seed = 0, std::optional<song::SongPosition> start = std::nullopt,
                  std::optional<song::Profile> profile = std::nullopt) {
  Played result;
  auto script = parse_script(script_text, program.document.sections);
  EXPECT_TRUE(script) << (script ? "" : track::message(script.error()));
  if (!script) return result;
  SessionSetup setup;
  setup.song = script->song.value_or(program.entry);
  setup.seed = script->seed.value_or(seed);
  setup.start = start;
  setup.commands = script->commands;
  setup.trace = [&](const TraceEvent& event) { result.trace.push_back(trace_line(event)); };
  setup.profile = profile;
  render::WorkerPool pool(block < 512 ? 1 : 2);
  auto session = Session::open(program, std::move(setup), pool);
  if (!session) {
    result.error = message(session.error());
    return result;
  }
  std::vector<float> buffer(2 * block);
  while (!session->ended()) {
    if (!render_into(*session, buffer, result)) return result;
  }
  result.subtitles = webvtt(session->cues());
  return result;
}

}  // namespace melodrome::live
