// melodrome-check: loads a track document as the renderer does and reports
// every problem in it at once, one line each in the compiler convention
// ("path:line: error: ..."), then "N errors, M warnings". Every line goes to
// standard error. The status is 1 when there is an error (with --strict, also
// a warning) or the document cannot be loaded, else 0.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "src/track/check/check.hpp"

namespace {

void print_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
}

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

}  // namespace

int main(int argc, char** argv) {
  using namespace melodrome;
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  const auto request = parse_arguments(args);
  if (!request) {
    print_line("Usage: melodrome-check <input.track> [--strict]");
    return 1;
  }
  const auto report = check::check_file(std::filesystem::path(request->input));
  if (!report) {
    print_line(fmt::format("Loading {}: {}", request->input, sections::message(report.error())));
    return 1;
  }
  for (const auto& diagnostic : report->diagnostics) print_line(check::format_line(diagnostic));
  print_line(check::summary_line(*report));
  const bool failed = report->errors > 0 || (request->strict && report->warnings > 0);
  return failed ? 1 : 0;
}
