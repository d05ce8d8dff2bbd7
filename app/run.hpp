#pragma once
/// One run after argument handling: load, export, report.

#include <string>
#include <vector>

#include "app/arguments.hpp"

namespace melodrome::app {

struct Outcome {
  std::vector<std::string> lines;  ///< complete lines for standard error
  int status = 0;
};

Outcome run(const Request& request);

}  // namespace melodrome::app
