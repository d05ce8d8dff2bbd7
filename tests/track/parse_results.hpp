#pragma once
// What the grammar tests do with a parse's result: take the value of one that
// must succeed, or the printed error of one that must fail.

#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <utility>

namespace melodrome::track {

/// The value; a failure fails the test with its text and gives an empty value.
template <class T, class E>
T value_of(std::expected<T, E> result) {
  EXPECT_TRUE(result.has_value()) << (result ? std::string() : message(result.error()));
  return result ? std::move(*result) : T{};
}

/// The printed error, or "(parsed)" where there is none.
template <class T, class E>
std::string error_text_of(const std::expected<T, E>& result) {
  if (result) return "(parsed)";
  return message(result.error());
}

}  // namespace melodrome::track
