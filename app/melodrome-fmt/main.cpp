// melodrome-fmt: writes track documents in their canonical form. Prints one
// file's canonical text, rewrites files in place, or checks that they are
// canonical. Messages go to standard error; the exit status is 0 when every
// file was formatted (or, with --check, already canonical) and 1 otherwise.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/common/program.hpp"
#include "src/text/parse_error.hpp"
#include "src/text/replacing_file.hpp"
#include "src/track/source_reader.hpp"
#include "src/track/track_sections.hpp"
#include "src/writer/ignored_text.hpp"
#include "src/writer/sound_upgrade.hpp"
#include "src/writer/writer.hpp"

namespace {

using melodrome::app::print_err;
using melodrome::app::print_out;
using melodrome::app::usage_error;

// The first line of this text is also the usage line that usage_error prints under a problem.
constexpr std::string_view kUsage =
    "Usage: melodrome-fmt [--in-place | --check] [--drop-ignored] [--rewrite-sounds] <file>...\n"
    "\n"
    "Writes track documents in their canonical form: Meta first, then the sections in a\n"
    "fixed order, blocks as written, directives in a fixed order, one blank line between\n"
    "blocks. Imports are not followed: each file is formatted on its own.\n"
    "\n"
    "  (no option)       print the canonical form of one file to standard output\n"
    "  --in-place        rewrite each file that is not canonical (through a temporary\n"
    "                    file renamed into place; a failure leaves the file as it was)\n"
    "  --check           change nothing; list the files that are not canonical and\n"
    "                    exit with status 1 if there are any\n"
    "  --drop-ignored    format a file even when it holds text that nothing reads\n"
    "                    (words after a directive's values, a lone '@', an earlier\n"
    "                    '# Meta' section...); that text is dropped. Without it such a\n"
    "                    file is refused and the lines are listed\n"
    "  --rewrite-sounds  turn the pre-0.20 one-line sounds ('lead: sine 1.0' before the\n"
    "                    first block of '# Sounds') into '## lead' blocks; lines that\n"
    "                    cannot be rewritten are kept and listed\n"
    "  -h, --help        print this text\n"
    "  --version         print the version\n";

enum class Mode { Print, InPlace, Check };

// Print is the default mode, so a run with no option writes the canonical text to standard output.
struct Options {
  Mode mode = Mode::Print;
  bool drop_ignored = false;
  bool rewrite_sounds = false;
  std::vector<std::string> files;
};

/// The options, or the message that ends the run.
std::optional<std::string> parse_options(const std::vector<std::string_view>& args, Options& options) {
  bool only_files = false;
  for (const std::string_view arg : args) {
    // After "--" every argument is a file, even one starting with "--"; "-h" is handled by
    // run_main before this point.
    if (only_files || !arg.starts_with("--")) {
      options.files.emplace_back(arg);
    } else if (arg == "--") {
      only_files = true;
    } else if (arg == "--in-place" || arg == "--check") {
      const Mode mode = arg == "--check" ? Mode::Check : Mode::InPlace;
      // Giving the same mode twice is accepted; only "--in-place" together with "--check" is
      // refused.
      if (options.mode != Mode::Print && options.mode != mode) return "--in-place and --check exclude each other";
      options.mode = mode;
    } else if (arg == "--drop-ignored") {
      options.drop_ignored = true;
    } else if (arg == "--rewrite-sounds") {
      options.rewrite_sounds = true;
    } else {
      return "unknown option '" + std::string(arg) + "'";
    }
  }
  if (options.files.empty()) return "no file given";
  // Print mode writes one canonical text, so several files need a mode that handles each file
  // separately.
  if (options.mode == Mode::Print && options.files.size() > 1) {
    return "several files need --in-place or --check; standard output takes one";
  }
  return std::nullopt;
}

/// Replaces `path` by `text` through a temporary file beside it that is
/// renamed into place, so a reader never sees half a file and a failure
/// leaves the original as it was. Keeps the original's permissions.
std::optional<std::string> replace_file(const std::filesystem::path& path, const std::string& text) {
  auto file = melodrome::text::ReplacingFile::create(path);
  // No file object exists to name the temporary file, so its name is built from the path here.
  if (!file) return "cannot write the temporary file " + (path.string() + ".part");
  if (std::fwrite(text.data(), 1, text.size(), file->get()) != text.size()) {
    return "cannot write the temporary file " + file->temporary().string();
  }
  if (auto replaced = file->commit(); !replaced) return "cannot replace the file: " + replaced.error().message();
  return std::nullopt;
}

/// Formats one file as the options say; false when it failed or, with
/// --check, is not canonical.
bool format_file(const std::string& file, const Options& options) {
  // Every message names the file it concerns, so messages about several files can be told apart.
  const auto report = [&file](std::string_view what) { print_err(file + ": " + std::string(what)); };
  auto source = melodrome::track::read_source(file);
  if (!source) {
    report(melodrome::track::message(source.error()));
    return false;
  }
  std::string text = std::move(*source);

  bool ok = true;
  // Parsing first means a document that does not parse ends with its parse error before any check
  // of ignored text.
  auto document = melodrome::track::TrackDocument::parse_with(text, false);
  if (!document) {
    report(melodrome::text::message(document.error()));
    return false;
  }
  const auto ignored = melodrome::writer::find_ignored_text(text);
  // Formatting would silently lose text that nothing reads, so without --drop-ignored the file is
  // refused and each such line is listed.
  if (!ignored.empty() && !options.drop_ignored) {
    for (const auto& line : ignored) report(melodrome::writer::message(line));
    report("not formatted: nothing reads the text above, and formatting would drop it (--drop-ignored drops it)");
    return false;
  }
  if (options.rewrite_sounds) {
    auto upgrade = melodrome::writer::rewrite_one_line_sounds(text);
    for (const auto& kept : upgrade.kept) report(melodrome::writer::message(kept));
    // Sound lines that could not be rewritten make the result a failure, but formatting still goes
    // on with the rewritten text.
    ok = upgrade.kept.empty();
    // The canonical form must come from the rewritten text, so that text is parsed again.
    document = melodrome::track::TrackDocument::parse_with(upgrade.text, false);
    if (!document) {
      report("after rewriting the one-line sounds: " + melodrome::text::message(document.error()));
      return false;
    }
  }

  const std::string canonical = melodrome::writer::write_document(*document);
  switch (options.mode) {
    case Mode::Print:
      print_out(canonical);
      return ok;
    case Mode::Check:
      // Canonical and written text are compared with the original source, so a file changed only
      // by --rewrite-sounds also counts as not canonical.
      if (canonical == text) return ok;
      print_out(file + "\n");
      return false;
    case Mode::InPlace:
      // A file that is already canonical is left untouched, with its modification time unchanged.
      if (canonical == text) return ok;
      if (const auto failed = replace_file(file, canonical)) {
        report(*failed);
        return false;
      }
      return ok;
  }
  return ok;
}

int run(const std::vector<std::string_view>& args) {
  Options options;
  if (const auto problem = parse_options(args, options)) return usage_error("melodrome-fmt", *problem, kUsage);
  bool ok = true;
  // The call comes before "&& ok" so that every file is still formatted after an earlier one
  // fails.
  for (const std::string& file : options.files) ok = format_file(file, options) && ok;
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // run_main answers --help and --version before run sees the arguments.
  return melodrome::app::run_main("melodrome-fmt", MELODROME_VERSION, kUsage, argc, argv, run);
}
