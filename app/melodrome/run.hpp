#pragma once
/// One run after argument handling: load, export, report.

#include <string>
#include <vector>

#include "app/melodrome/arguments.hpp"
#include "src/export/exports.hpp"

namespace melodrome::app {

struct Outcome {
  std::vector<std::string> lines;  ///< complete lines for standard error
  int status = 0;
};

/// Loads and exports; `progress` hears how far the export has come.
Outcome run(const Request& request, const exporter::Progress& progress = {});

}  // namespace melodrome::app
