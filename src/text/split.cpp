#include "src/text/split.hpp"

#include <algorithm>

#include "src/text/result.hpp"
#include "src/text/text.hpp"

namespace melodrome::text {

namespace {

/// Hands out the lines of a text one at a time, without copying.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : rest_(text) {}

  std::optional<std::string_view> next() {
    if (rest_.empty()) return std::nullopt;
    const std::size_t feed = rest_.find('\n');
    if (feed == std::string_view::npos) {
      // The final piece keeps a carriage return: only one before a line feed goes.
      const std::string_view line = rest_;
      rest_ = {};
      return line;
    }
    std::string_view line = rest_.substr(0, feed);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    rest_.remove_prefix(feed + 1);
    return line;
  }

 private:
  std::string_view rest_;
};

/// Drops blank lines at both ends; returns how many went from the front.
std::size_t trim_section_lines(std::vector<std::string_view>& lines) {
  while (!lines.empty() && is_blank(lines.back())) lines.pop_back();
  const auto first = std::find_if(lines.begin(), lines.end(), [](std::string_view l) { return !is_blank(l); });
  const auto dropped = static_cast<std::size_t>(first - lines.begin());
  lines.erase(lines.begin(), first);
  return dropped;
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  LineReader reader(text);
  while (const auto line = reader.next()) lines.push_back(*line);
  return lines;
}

std::size_t PathChanges::apply(std::vector<std::string>& path) const {
  path.resize(path.size() - std::min(remove, path.size()));
  path.push_back(name);
  return path.size() - 1;
}

std::expected<std::optional<PathChanges>, ParseError> parse_header(std::span<const std::string> path,
                                                                   std::string_view line) {
  const std::size_t hashes = std::min(line.find_first_not_of('#'), line.size());
  if (hashes == 0) return std::nullopt;
  const std::size_t depth = path.size();
  if (hashes - 1 > depth) return fail(ParseError{SubheaderWithoutHeader{}});
  return PathChanges{depth - (hashes - 1), std::string(trim(line.substr(hashes)))};
}

std::expected<Parser::Line, ParseError> Parser::line(std::string_view text) {
  auto header = parse_header(path_, text);
  if (!header) return fail(std::move(header.error()));
  if (!*header) return Body{text};
  return Header{(*header)->apply(path_) + 1};
}

std::expected<SplitDocument, ParseError> split_document(std::string_view text) {
  SplitDocument document;
  Parser parser;
  RawSection* section = nullptr;
  // The open blocks, outermost first. Each points into its parent's children
  // (or the section's instances); a vector is only appended to once everything
  // deeper than it has left this path, so the pointers stay valid.
  std::vector<Instance*> open;

  LineReader reader(text);
  std::size_t index = 0;
  for (auto line = reader.next(); line; line = reader.next(), ++index) {
    auto read = parser.line(*line);
    if (!read) return fail(std::move(read.error()));
    if (const auto* body = std::get_if<Parser::Body>(&*read)) {
      if (section == nullptr) {
        document.prelude.emplace_back(body->text);
      } else if (open.empty()) {
        section->lines.emplace_back(body->text);
      } else {
        open.back()->lines.emplace_back(body->text);
      }
      continue;
    }
    const std::size_t level = std::get<Parser::Header>(*read).level;
    const std::string& name = parser.path().back();
    if (level == 1) {
      document.sections.push_back(RawSection{name, {}, {}, index + 2});
      section = &document.sections.back();
      open.clear();
      continue;
    }
    // The parser lets a header go at most one level deeper, so a section is
    // open and at least level - 2 blocks are.
    open.resize(std::min(open.size(), level - 2));
    auto& siblings = open.empty() ? section->instances : open.back()->children;
    siblings.push_back(Instance{name, index + 2, {}, {}});
    open.push_back(&siblings.back());
  }

  for (auto& raw : document.sections) {
    raw.line += trim_section_lines(raw.lines);
    for (auto& instance : raw.instances) trim_blank_edges(instance);
  }
  return document;
}

void trim_blank_edges(Instance& instance) {
  auto& lines = instance.lines;
  const auto first = std::find_if(lines.begin(), lines.end(), [](std::string_view l) { return !is_blank(l); });
  instance.line += static_cast<std::size_t>(first - lines.begin());
  lines.erase(lines.begin(), first);
  while (!lines.empty() && is_blank(lines.back())) lines.pop_back();
  for (auto& child : instance.children) trim_blank_edges(child);
}

OwnedInstance owned(const Instance& instance) {
  OwnedInstance kept{instance.name, instance.line, {instance.lines.begin(), instance.lines.end()}, {}};
  kept.children.reserve(instance.children.size());
  for (const Instance& child : instance.children) kept.children.push_back(owned(child));
  return kept;
}

std::expected<void, ParseError> reject_stray_meta(std::span<const std::string> lines) {
  for (const auto& line : lines) {
    const std::string_view trimmed = trim(line);
    if (!trimmed.empty() && trimmed.front() != '@') return fail(ParseError{StrayLine{std::string(trimmed)}});
  }
  return {};
}

}  // namespace melodrome::text
