#pragma once
/// A snapshot: a named set of values for song parameters, one
/// "<param> <value>" per line. Carried for interactive playback; the export
/// does not apply it.

#include <expected>
#include <functional>
#include <map>
#include <span>
#include <string>

#include "src/text/parse_error.hpp"

namespace melodrome::track {

struct Snapshot {
  /// Parameter name -> value, in name order. Names are not checked against
  /// any song's parameters.
  std::map<std::string, float, std::less<>> values;

  /// A later line for the same parameter replaces the earlier value. A failure
  /// is reported whole: "line 2: invalid snapshot value '0.8 extra'".
  static std::expected<Snapshot, text::ParseError> parse(std::span<const std::string_view> lines);

  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

}  // namespace melodrome::track
