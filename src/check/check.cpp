#include "src/check/check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>
#include <utility>

#include "src/text/result.hpp"
#include "src/check/checker.hpp"

namespace melodrome::check {

void Checker::add(std::size_t source, std::size_t line, Issue issue) {
  // A file loaded twice is one file.
  source = sources_.documents[source].first_load;
  if (auto* unresolved = std::get_if<Unresolved>(&issue)) {
    const std::string_view name = std::visit(
        [](const auto& e) -> std::string_view {
          if constexpr (requires { e.name; }) {
            return e.name;
          } else {
            return {};
          }
        },
        static_cast<const render::RenderError::variant&>(unresolved->error));
    if (const auto unread = unread_blocks_.find(name); unread != unread_blocks_.end()) {
      pending_[unread->second.second].cause = true;
      issue = UnreadDefinition{std::move(unresolved->error), unread->second.first};
    }
  }
  // A layer played by several songs is checked once per song: say it once.
  if (!said_.emplace(source, line, message(issue)).second) return;
  pending_.push_back(Pending{source, line, pending_.size(), std::move(issue)});
}

Report Checker::report() {
  std::sort(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
    return std::tuple(!a.cause, a.source, a.line, a.order) < std::tuple(!b.cause, b.source, b.line, b.order);
  });
  Report report;
  for (auto& p : pending_) {
    (is_error(p.issue) ? report.errors : report.warnings) += 1;
    report.diagnostics.push_back(Diagnostic{sources_.documents[p.source].path, p.line, std::move(p.issue)});
  }
  return report;
}

std::expected<Report, text::ParseError> check_file(const std::filesystem::path& input) {
  auto loaded = load_with_sources(input);
  if (!loaded) return text::fail(std::move(loaded.error()));
  return Checker(loaded->first, loaded->second).run();
}

std::string format_line(const Diagnostic& diagnostic) {
  return fmt::format("{}:{}: {}: {}", diagnostic.path, diagnostic.line,
                     is_error(diagnostic.issue) ? "error" : "warning", message(diagnostic.issue));
}

std::string summary_line(const Report& report) {
  return fmt::format("{} {}, {} {}", report.errors, report.errors == 1 ? "error" : "errors", report.warnings,
                     report.warnings == 1 ? "warning" : "warnings");
}

}  // namespace melodrome::check
