// melodrome-check: loads a track document as the renderer does and reports
// every problem in it at once, one line each in the compiler convention
// ("path:line: error: ..."), then "N errors, M warnings"; a document the
// loader stops at is one such error where its failure names a line. Every line goes to
// standard error. The status is 1 when there is an error (with --strict, also
// a warning) or the document cannot be loaded, else 0.

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/common/program.hpp"
#include "src/check/check.hpp"

namespace {

using melodrome::app::print_err;

constexpr std::string_view kHelp =
    "Usage: melodrome-check <input.track> [--strict]\n"
    "\n"
    "Loads a track document as the renderer does and reports every problem in it\n"
    "at once, one line each (\"path:line: error: ...\"), then a count of errors and\n"
    "warnings. The status is 1 when there is an error, else 0.\n"
    "\n"
    "  --strict      a warning also makes the status 1\n"
    "  -h, --help    print this text\n"
    "  --version     print the version\n";

struct Request {
  std::string input;
  bool strict = false;
};

/// One input and at most one "--strict", in any order.
std::optional<Request> parse_arguments(const std::vector<std::string_view>& args) {
  Request request;
  bool has_input = false;
  for (const std::string_view arg : args) {
    if (arg == "--strict" && !request.strict) {
      request.strict = true;
    } else if (!has_input && !arg.starts_with("--")) {
      request.input = std::string(arg);
      has_input = true;
    } else {
      return std::nullopt;
    }
  }
  if (!has_input) return std::nullopt;
  return request;
}

int run(const std::vector<std::string_view>& args) {
  using namespace melodrome;
  const auto request = parse_arguments(args);
  if (!request) {
    print_err(melodrome::app::usage_line(kHelp));
    return 1;
  }
  const auto report = check::check_file(std::filesystem::path(request->input));
  if (!report) {
    // The renderer's text, at the line where the document says it.
    if (const auto failure = check::load_failure(request->input, report.error())) {
      print_err(check::format_line(*failure));
      print_err(check::summary_line(check::Report{{}, 1, 0}));
    } else {
      print_err(fmt::format("Loading {}: {}", request->input, text::message(report.error())));
    }
    return 1;
  }
  for (const auto& diagnostic : report->diagnostics) print_err(check::format_line(diagnostic));
  print_err(check::summary_line(*report));
  const bool failed = report->errors > 0 || (request->strict && report->warnings > 0);
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  return melodrome::app::run_main("melodrome-check", MELODROME_VERSION, kHelp, argc, argv, run);
}
