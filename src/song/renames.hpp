#pragma once
/// The new names an aliased import gives what it brings, and how a reference
/// takes its new name.

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace melodrome::song {

/// Old name -> new name, for the references of an aliased import.
using Renames = std::map<std::string, std::string, std::less<>>;

/// Gives `name` its new name, where it has one.
inline void rename(std::string& name, const Renames& renames) {
  if (const auto it = renames.find(name); it != renames.end()) name = it->second;
}

inline void rename(std::optional<std::string>& name, const Renames& renames) {
  if (name) rename(*name, renames);
}

}  // namespace melodrome::song
