#pragma once
/// Small track documents for rendering tests, parsed as a user would write
/// them, with a kit of sounds whose every frame has a known value.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/text/parse_error.hpp"
#include "src/track/song_program.hpp"
#include "src/track/track_sections.hpp"

namespace melodrome::render::documents {

/// A drawn wave that holds 1 over the whole cycle, so a voice on it yields
/// volume x 0.5 on every frame: "dc" plays 1.0 and "half" 0.5, exactly, for
/// as long as the note lasts (no attack, decay or release).
inline constexpr std::string_view kKit =
    "# Waves\n## one\n0 1\n"
    "# Sounds\n## dc\nwave one 1\n@volume 2\n## half\nwave one 1\n";

/// The gain of each side of a centred layer.
inline constexpr float kCentre = 0.70710677f;

/// `text` after the kit, parsed; a parse failure fails the test.
inline track::TrackDocument parsed(std::string_view text) {
  auto document = track::TrackDocument::parse_with(std::string(kKit) + std::string(text), false);
  EXPECT_TRUE(document) << (document ? "" : text::message(document.error()));
  return document ? std::move(*document) : track::TrackDocument{};
}

/// `text` after the kit as a checked song program.
inline track::SongProgram program(std::string_view text) {
  auto loaded = track::SongProgram::from_document(parsed(text), std::nullopt);
  EXPECT_TRUE(loaded) << (loaded ? "" : text::message(loaded.error()));
  return loaded ? std::move(*loaded) : track::SongProgram{};
}

/// Frames of an interleaved stereo buffer.
inline std::size_t frames(const std::vector<float>& stereo) { return stereo.size() / 2; }

/// The first frame with a sample other than 0, or the frame count.
inline std::size_t first_sounding_frame(const std::vector<float>& stereo) {
  const auto found = std::find_if(stereo.begin(), stereo.end(), [](float v) { return v != 0.0f; });
  return static_cast<std::size_t>(found - stereo.begin()) / 2;
}

}  // namespace melodrome::render::documents
