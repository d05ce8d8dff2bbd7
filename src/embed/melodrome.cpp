// The C interface (include/melodrome/melodrome.h): handles around the
// program and the game session, every failure a status, no exception past
// a function's end.

#include "include/melodrome/melodrome.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>

#include "src/embed/game_session.hpp"
#include "src/render/render_error.hpp"
#include "src/render/sample.hpp"
#include "src/text/file.hpp"
#include "src/track/song_program.hpp"

// Wraps the loaded program; every session made from it keeps a reference to this program, so it
// must be freed only after all of its sessions.
struct melodrome_program {
  melodrome::track::SongProgram program;
};

// Owns the game session; `rate` is kept only to turn the frames of events and positions into
// seconds.
struct melodrome_session {
  std::unique_ptr<melodrome::embed::GameSession> game;
  std::uint32_t rate = 44100;
  /// The last event polled and the last position asked for: their texts
  /// stay valid until the next such call.
  std::mutex held_mutex;
  melodrome::embed::GameEvent event;
  melodrome::embed::GamePosition position;
};

namespace {

namespace embed = melodrome::embed;

/// The first version of the options ends with `ahead_frames`; a size that
/// stops before a later field leaves it at its default.
constexpr std::size_t kFirstOptionsSize = offsetof(melodrome_session_options, profile);
/// The second version ends with `profile`, in the first version's padding on 64-bit systems.
constexpr std::size_t kSecondOptionsSize = offsetof(melodrome_session_options, flags);

/// A text the caller frees with melodrome_free_string; null when there is no room.
char* handed_over(const std::string& text) {
  // Allocated with malloc so that melodrome_free_string's std::free matches; the terminating null
  // is copied too, hence size + 1.
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Gives the text only where the caller asked for one, and hands the status back so callers can
// `return failed(...)`; the text is null if it could not be allocated.
melodrome_status failed(melodrome_status status, char** error, const std::string& text) {
  if (error != nullptr) *error = handed_over(text);
  return status;
}

/// Runs `body`, turning what it throws into a status.
template <class Body>
melodrome_status guarded(char** error, Body body) noexcept {
  // A bad_alloc becomes MELODROME_ERROR_MEMORY and any other std::exception MELODROME_ERROR_RENDER
  // with its message; anything else is RENDER with `*error` left as the entry point set it.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return failed(MELODROME_ERROR_MEMORY, error, "not enough memory");
  } catch (const std::exception& e) {
    return failed(MELODROME_ERROR_RENDER, error, e.what());
  } catch (...) {
    return MELODROME_ERROR_RENDER;
  }
}

}  // namespace

extern "C" {

const char* melodrome_version(void) { return MELODROME_VERSION; }

int melodrome_api_version(void) { return MELODROME_API_VERSION; }

// Takes the texts from handed_over; std::free does nothing with null.
void melodrome_free_string(char* text) { std::free(text); }

melodrome_status melodrome_program_load(const char* path, melodrome_read_fn read, void* user,
                                        melodrome_program** program, char** error) {
  // The outputs are cleared first, so a caller finds null in them after every failure, argument
  // errors included.
  if (error != nullptr) *error = nullptr;
  if (program != nullptr) *program = nullptr;
  if (path == nullptr || program == nullptr) return MELODROME_ERROR_ARGUMENT;
  return guarded(error, [&]() -> melodrome_status {
    melodrome::track::ReadBytes bytes;
    if (read != nullptr) {
      // Adapts the game's read callback: a non-zero result, or null data with a non-zero size,
      // reads as a missing file. Null data with size 0 is an empty file. The bytes are copied into
      // the string, so the game's buffer need only live until the callback returns.
      bytes = [read, user](const std::filesystem::path& file) -> std::expected<std::string, std::string> {
        const void* data = nullptr;
        std::size_t size = 0;
        const std::string name = melodrome::text::utf8_of(file);
        // A file the game cannot hand over reads as one that is not there.
        if (read(user, name.c_str(), &data, &size) != 0 || (data == nullptr && size > 0)) {
          return std::unexpected(std::error_code(ENOENT, std::generic_category()).message());
        }
        return std::string(static_cast<const char*>(data), size);
      };
    }
    // Every load failure is prefixed with the path, as "Loading <path>: <reason>".
    const auto loading = [&](const std::string& reason) {
      return failed(MELODROME_ERROR_LOAD, error, fmt::format("Loading {}: {}", path, reason));
    };
    auto loaded = melodrome::track::SongProgram::load(melodrome::text::path_from_utf8(path), {}, bytes);
    if (!loaded) return loading(melodrome::text::message(loaded.error()));
    // Every sample now, so that no session reads a file.
    auto samples = melodrome::render::decode_samples(*loaded, bytes);
    if (!samples) return loading(melodrome::render::message(samples.error()));
    loaded->samples = std::make_shared<const melodrome::track::DecodedSamples>(std::move(*samples));
    *program = new melodrome_program{std::move(*loaded)};
    return MELODROME_OK;
  });
}

void melodrome_program_free(melodrome_program* program) { delete program; }

void melodrome_session_options_init_size(melodrome_session_options* options, size_t size) {
  if (options == nullptr) return;
  melodrome_session_options defaults{};
  defaults.sample_rate = 44100;
  // A caller built against an older header has a smaller struct: only its
  // bytes are written, and its size tells the library to read no more.
  defaults.size = static_cast<std::uint32_t>(std::min(size, sizeof defaults));
  std::memcpy(options, &defaults, defaults.size);
}

// Programs built against the first two versions of the header call this
// one with a struct of that size.
void(melodrome_session_options_init)(melodrome_session_options* options) {
  // Fills the fields only up to, not including, `flags`.
  melodrome_session_options_init_size(options, kSecondOptionsSize);
}

melodrome_status melodrome_session_create(const melodrome_program* program, const melodrome_session_options* options,
                                          melodrome_session** session, char** error) {
  if (error != nullptr) *error = nullptr;
  if (session != nullptr) *session = nullptr;
  if (program == nullptr || session == nullptr) return MELODROME_ERROR_ARGUMENT;
  melodrome_session_options chosen;
  melodrome_session_options_init(&chosen);
  if (options != nullptr) {
    // Every field up to `ahead_frames` must be present; anything shorter cannot be read as any
    // version of the options.
    if (options->size < kFirstOptionsSize) {
      return failed(MELODROME_ERROR_ARGUMENT, error, "the options' size is smaller than their first version's");
    }
    // An older caller's struct ends sooner: the rest keeps its defaults.
    std::memcpy(&chosen, options, std::min<std::size_t>(options->size, sizeof chosen));
    // A newer caller's larger struct is cut to the fields this library knows; from here on the
    // copy is treated as full-sized.
    chosen.size = sizeof chosen;
  }
  // Example: 7999 and 192001 are refused, 8000, 48000 and 192000 pass.
  if (chosen.sample_rate < 8000 || chosen.sample_rate > 192000) {
    return failed(MELODROME_ERROR_ARGUMENT, error,
                  fmt::format("sample rate {} is outside 8000..192000", chosen.sample_rate));
  }
  // kAllEvents (255) covers the eight kinds; a bit such as 0x100 is refused as "unknown event
  // kinds 0x100".
  if ((chosen.events & ~std::uint32_t{embed::kAllEvents}) != 0) {
    return failed(MELODROME_ERROR_ARGUMENT, error, fmt::format("unknown event kinds {:#x}", chosen.events));
  }
  if ((chosen.flags & ~std::uint32_t{MELODROME_OPTION_SEED}) != 0) {
    return failed(MELODROME_ERROR_ARGUMENT, error, fmt::format("unknown option flags {:#x}", chosen.flags));
  }
  if (chosen.profile > MELODROME_PROFILE_STUDIO) {
    return failed(MELODROME_ERROR_ARGUMENT, error,
                  fmt::format("unknown profile {} (0: the document's, 1: exact, 2: studio)", chosen.profile));
  }
  return guarded(error, [&]() -> melodrome_status {
    embed::GameOptions game;
    // Profile 0 leaves `game.profile` empty, so the document's own profile is used.
    if (chosen.profile == MELODROME_PROFILE_EXACT) game.profile = melodrome::song::Profile::Exact;
    if (chosen.profile == MELODROME_PROFILE_STUDIO) game.profile = melodrome::song::Profile::Studio;
    // Null texts keep the defaults: an empty song lets open take the script's song, else the
    // program's entry.
    if (chosen.song != nullptr) game.song = chosen.song;
    if (chosen.start != nullptr) game.start = chosen.start;
    game.seed = chosen.seed;
    game.rate = chosen.sample_rate;
    game.events = chosen.events;
    game.threads = chosen.threads;
    game.ahead_frames = chosen.ahead_frames;
    if (chosen.script != nullptr) game.script = chosen.script;
    // Without this flag the script's own seed, if it has one, wins over `seed`.
    game.seed_given = (chosen.flags & MELODROME_OPTION_SEED) != 0;
    if (chosen.trace != nullptr) {
      // The line's text is valid only while the callback runs.
      game.trace = [trace = chosen.trace, user = chosen.trace_user](const std::string& line) {
        trace(user, line.c_str());
      };
    }
    auto opened = embed::GameSession::open(program->program, game);
    if (!opened) {
      const embed::OpenFailure::Kind kind = opened.error().kind;
      // Kind::Session maps to MELODROME_ERROR_SESSION, Kind::Script to MELODROME_ERROR_SCRIPT, and
      // Kind::Machine (the resampler) to MELODROME_ERROR_RENDER.
      return failed(kind == embed::OpenFailure::Kind::Session  ? MELODROME_ERROR_SESSION
                    : kind == embed::OpenFailure::Kind::Script ? MELODROME_ERROR_SCRIPT
                                                               : MELODROME_ERROR_RENDER,
                    error, opened.error().message);
    }
    // The handle is built under `guarded`, so a throw here leaves `*session` null and frees the
    // game session with `opened`.
    auto made = std::make_unique<melodrome_session>();
    made->game = std::move(*opened);
    made->rate = chosen.sample_rate;
    *session = made.release();
    return MELODROME_OK;
  });
}

void melodrome_session_free(melodrome_session* session) { delete session; }

size_t melodrome_session_render(melodrome_session* session, float* out, size_t frames) {
  // Render serves sessions without a ring and read those with one; the wrong call, like a null
  // argument, gives 0 frames. `frames` counts stereo frames, so `out` holds 2 * frames floats.
  if (session == nullptr || out == nullptr || session->game->ahead()) return 0;
  try {
    return session->game->render(std::span<float>(out, 2 * frames));
  } catch (...) {
    return 0;
  }
}

size_t melodrome_session_read(melodrome_session* session, float* out, size_t frames) {
  if (session == nullptr || out == nullptr || !session->game->ahead()) return 0;
  // No try: GameSession::read is noexcept, copying from the ring only.
  return session->game->read(std::span<float>(out, 2 * frames));
}

melodrome_status melodrome_session_command(melodrome_session* session, const char* command, char** error) {
  if (error != nullptr) *error = nullptr;
  if (session == nullptr || command == nullptr) return MELODROME_ERROR_ARGUMENT;
  return guarded(error, [&]() -> melodrome_status {
    // A command that does not parse is refused here with its reason; one that parses is stamped
    // later, at the first frame the rendering side has not rendered.
    if (auto sent = session->game->command(command); !sent) return failed(MELODROME_ERROR_COMMAND, error, sent.error());
    return MELODROME_OK;
  });
}

int melodrome_session_poll_event(melodrome_session* session, melodrome_event* event) {
  if (session == nullptr || event == nullptr) return 0;
  try {
    // One mutex guards both held copies, so a poll and a position call from different threads do
    // not race over them.
    std::lock_guard lock(session->held_mutex);
    auto next = session->game->poll();
    if (!next) return 0;
    session->event = std::move(*next);
    const embed::GameEvent& held = session->event;
    event->kind = held.kind;
    event->frame = held.frame;
    // Example: frame 96000 at a rate of 48000 gives 2.0 seconds.
    event->seconds = static_cast<double>(held.frame) / session->rate;
    event->song = held.song.c_str();
    event->bar = held.bar;
    event->beat = held.beat;
    event->text = held.text.c_str();
    return 1;
  } catch (...) {
    return 0;
  }
}

melodrome_status melodrome_session_position(melodrome_session* session, melodrome_position* position) {
  if (session == nullptr || position == nullptr) return MELODROME_ERROR_ARGUMENT;
  // Passed no error slot: a throw here yields a status without a text.
  return guarded(nullptr, [&]() -> melodrome_status {
    std::lock_guard lock(session->held_mutex);
    session->position = session->game->position();
    const embed::GamePosition& held = session->position;
    position->frame = held.frame;
    position->seconds = static_cast<double>(held.frame) / session->rate;
    position->song = held.song.c_str();
    position->bar = held.bar;
    position->beat = held.beat;
    position->bpm = held.bpm;
    // The game position ends only once every frame has been handed over, the resampler's tail and
    // the ring's contents included.
    position->ended = held.ended ? 1 : 0;
    return MELODROME_OK;
  });
}

melodrome_status melodrome_session_log(melodrome_session* session, char** text) {
  if (text != nullptr) *text = nullptr;
  if (session == nullptr || text == nullptr) return MELODROME_ERROR_ARGUMENT;
  return guarded(nullptr, [&]() -> melodrome_status {
    *text = handed_over(session->game->log());
    // Null from handed_over means the copy could not be allocated.
    return *text != nullptr ? MELODROME_OK : MELODROME_ERROR_MEMORY;
  });
}

melodrome_status melodrome_session_subtitles(melodrome_session* session, char** webvtt) {
  if (webvtt != nullptr) *webvtt = nullptr;
  if (session == nullptr || webvtt == nullptr) return MELODROME_ERROR_ARGUMENT;
  return guarded(nullptr, [&]() -> melodrome_status {
    *webvtt = handed_over(session->game->subtitles());
    return *webvtt != nullptr ? MELODROME_OK : MELODROME_ERROR_MEMORY;
  });
}

float melodrome_session_parameter(melodrome_session* session, const char* name) {
  if (session == nullptr || name == nullptr) return 0.0f;
  try {
    // An unknown name reads as 0.0f, as does a throw.
    return session->game->parameter(name);
  } catch (...) {
    return 0.0f;
  }
}

uint64_t melodrome_session_dropouts(melodrome_session* session) {
  // Sessions without a ring have no dropouts; with one, the ring counts them.
  return session == nullptr ? 0 : session->game->dropouts();
}

}  // extern "C"
