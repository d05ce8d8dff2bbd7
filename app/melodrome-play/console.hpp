#pragma once
/// The player at the console: the sound card, the keyboard or the lines of
/// standard input, the status line, and the document watched for edits.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/device/audio_output.hpp"
#include "src/live/session.hpp"
#include "src/track/song_program.hpp"

namespace melodrome::app {

/// The files a document was loaded from, and when each last changed.
class DocumentFiles {
 public:
  void add(std::filesystem::path file);
  /// Whether a file changed, appeared or went away since the last look.
  bool changed();

 private:
  using Stamp = std::pair<std::filesystem::file_time_type, std::uintmax_t>;
  static Stamp stamp_of(const std::filesystem::path& file);
  std::vector<std::pair<std::filesystem::path, Stamp>> seen_;
};

/// Loads the document at `input`, noting in `files` every file it reads (an
/// unreadable import too); the failure is the whole "Loading <input>:
/// <reason>" line.
std::expected<std::unique_ptr<const track::SongProgram>, std::string> load_program(const std::string& input,
                                                                                   DocumentFiles& files);

/// Writes `text` as the whole file `path`, or says which file it could not write.
bool write_text(const std::string& path, const std::string& text);

struct PlayRequest {
  std::string input;
  std::optional<std::string> log;
  std::optional<std::string> record;
  std::optional<std::string> subtitles;
  std::optional<std::string> start;  ///< for the log
  bool watch = false;
  device::OutputRequest output;
};

/// Plays the session through the sound card until it ends or the person
/// quits; the exit status.
int play(const PlayRequest& request, std::unique_ptr<const track::SongProgram> program, DocumentFiles files,
         live::SessionSetup setup);

}  // namespace melodrome::app
