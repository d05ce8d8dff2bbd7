#include "src/track/entries/reverb_preset.hpp"

#include <fmt/format.h>

#include "src/text/text.hpp"
#include "src/track/value_parsers.hpp"

namespace melodrome::track {

namespace {

Parsed<ReverbPreset> parse_preset_lines(std::span<const std::string_view> lines) {
  ReverbPreset preset;
  const auto read = read_block_lines(lines, [&](std::string_view text, std::size_t line) -> Parsed<void> {
    std::string_view key = text;
    std::string_view value_text;
    if (const auto split = text::split_once_whitespace(text)) {
      key = split->first;
      value_text = text::trim(split->second);
    }
    // The value is read before the key is looked at, so a bad value is what a
    // line with both a bad key and a bad value reports.
    const auto value = read_float(value_text);
    if (!value) return line_error(line, fmt::format("invalid reverb value '{}'", value_text));
    if (key == "room_size") {
      preset.room_size = clamped(*value, 0.0f, 1.0f);
    } else if (key == "decay") {
      preset.decay = clamped(*value, 0.0f, 1.0f);
    } else if (key == "mix") {
      preset.mix = clamped(*value, 0.0f, 1.0f);
    } else if (key == "predelay") {
      preset.predelay = *value > 0.0f ? *value : 0.0f;
    } else {
      return line_error(line, fmt::format("unknown reverb key '{}'", key));
    }
    return {};
  });
  if (!read) return fail(read.error().error);
  return preset;
}

}  // namespace

std::expected<ReverbPreset, text::ParseError> ReverbPreset::parse(std::span<const std::string_view> lines) {
  auto preset = parse_preset_lines(lines);
  if (!preset) return fail(whole_error(preset.error()));
  return *preset;
}

}  // namespace melodrome::track
