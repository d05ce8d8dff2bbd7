#pragma once
/// The scalar values of the track language: numbers, booleans, counts and
/// indices. Each parser takes a label naming what is read; the label is part
/// of the failure message ("invalid number for volume: '1,5'"). The parsers do
/// not trim: callers pass tokens or texts they have trimmed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "src/text/text.hpp"
#include "src/track/parse_error.hpp"

namespace melodrome::track {

/// The number syntax of the language: an optional sign, then a decimal (digits
/// with an optional fraction, one side of the point may be empty but not both,
/// then an optional exponent) or inf/infinity/nan in any case. Correctly
/// rounded to float; out of range gives the signed infinity or zero.
std::optional<float> read_float(std::string_view text);

/// The unsigned count syntax: an optional '+', then one or more ASCII digits,
/// no overflow of 64 bits. Callers check their own range.
std::optional<std::uint64_t> read_count(std::string_view text);
/// The count syntax within 32 bits (seeds, plays, repeats, steps); nothing when out of range.
std::optional<std::uint32_t> read_count32(std::string_view text);

/// The next token; "{} needs a value" when there is none.
Parsed<std::string_view> next_value(text::TokenStream& tokens, std::string_view label, std::size_t line);

/// Values outside low..high become the nearer bound; a NaN is not outside it
/// and stays (the processors cope with it where it can arrive).
float clamped(float value, float low, float high);

/// "invalid number for {}: '{}'"
Parsed<float> parse_float(std::string_view text, std::string_view label, std::size_t line);
/// The next token read with parse_float; "{} needs a value" when there is none.
Parsed<float> parse_next_float(text::TokenStream& tokens, std::string_view label, std::size_t line);
/// "true", "on", "yes", "1"; "false", "off", "no", "0" or empty.
/// "invalid bool for {}: '{}'"
Parsed<bool> parse_bool(std::string_view text, std::string_view label, std::size_t line);
/// An unsigned 32-bit count that is not 0. "invalid positive integer for {}: '{}'"
Parsed<std::uint32_t> parse_positive(std::string_view text, std::string_view label, std::size_t line);
/// An unsigned 64-bit count, 0 allowed. "invalid index for {}: '{}'"
Parsed<std::uint64_t> parse_index(std::string_view text, std::string_view label, std::size_t line);

/// The message of a bad number, for parsers that report it themselves.
std::unexpected<ParseError> invalid_number(std::string_view label, std::string_view text, std::size_t line);

}  // namespace melodrome::track
