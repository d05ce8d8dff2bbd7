/*
 * Reads a snapshot block. `read_block_lines` calls the lambda for each line. Each line is split at
 * its first white space into a parameter name and a number, which go into `values`. The first
 * failing line stops the read, and `whole_error` turns it into an error for the whole block.
 */
#include "src/track/entries/snapshot.hpp"

#include <fmt/format.h>

#include "src/text/text.hpp"
#include "src/track/value_parsers.hpp"

namespace melodrome::track {

namespace {

Parsed<Snapshot> parse_snapshot_lines(std::span<const std::string_view> lines) {
  Snapshot snapshot;
  const auto read = read_block_lines(lines, [&](std::string_view text, std::size_t line) -> Parsed<void> {
    const auto split = text::split_once_whitespace(text);
    // A line with only a name cannot be split and fails here.
    if (!split) return line_error(line, "snapshot entry needs '<param> <value>'");
    const std::string_view value_text = text::trim(split->second);
    const auto value = read_float(value_text);
    if (!value) return line_error(line, fmt::format("invalid snapshot value '{}'", value_text));
    // `insert_or_assign` lets a later line for the same name replace the earlier value instead of
    // being ignored.
    snapshot.values.insert_or_assign(std::string(split->first), *value);
    return {};
  });
  // The line error produced by the callback is carried inside the error that `read_block_lines`
  // returns.
  if (!read) return fail(read.error().error);
  return snapshot;
}

}  // namespace

std::expected<Snapshot, text::ParseError> Snapshot::parse(std::span<const std::string_view> lines) {
  auto snapshot = parse_snapshot_lines(lines);
  if (!snapshot) return fail(whole_error(snapshot.error()));
  return std::move(*snapshot);
}

}  // namespace melodrome::track
