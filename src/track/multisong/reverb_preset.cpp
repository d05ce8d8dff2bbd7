#include "src/track/multisong/reverb_preset.hpp"

#include <fmt/format.h>

#include "sections/text.hpp"
#include "src/track/value_parsers.hpp"

namespace melodrome::track {

namespace {

Parsed<ReverbPreset> parse_lines(std::span<const std::string> lines) {
  ReverbPreset preset;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t line = i + 1;
    const std::string_view text = sections::trim(lines[i]);
    if (text.empty()) continue;
    std::string_view key = text;
    std::string_view value_text;
    if (const auto split = sections::split_once_whitespace(text)) {
      key = split->first;
      value_text = sections::trim(split->second);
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
  }
  return preset;
}

}  // namespace

std::expected<ReverbPreset, sections::ParseError> ReverbPreset::parse(std::span<const std::string> lines) {
  auto preset = parse_lines(lines);
  if (!preset) return fail(whole_error(preset.error()));
  return *preset;
}

}  // namespace melodrome::track
