#pragma once
/// Small helpers for errors as values, shared by every library.

#include <expected>
#include <type_traits>
#include <utility>

namespace melodrome::text {

/// `return fail(error);` from a function returning std::expected<T, E>.
template <class E>
std::unexpected<std::decay_t<E>> fail(E&& error) {
  return std::unexpected<std::decay_t<E>>(std::forward<E>(error));
}

/// Builds a visitor from lambdas, one per variant alternative.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace melodrome::text
