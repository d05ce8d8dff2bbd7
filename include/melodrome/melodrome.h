/* Melodrome inside a game: load a track document, open sessions on it, feed
   the game's audio callback with their frames, steer them with commands from
   the game loop, and hear back where the music is (songs, jumps, markers,
   bars, beats, subtitles, stingers) to time gameplay to it.

   C99 and C++; opaque handles; nothing prints and nothing throws. Every
   function given a null handle or pointer where one is needed returns
   MELODROME_ERROR_ARGUMENT (0 for counts and for poll_event) and leaves its
   output handle null; the _free functions accept null. Texts handed back
   through `char **error` are the caller's, freed with melodrome_free_string.

   Threads: a program is read-only once loaded and may be shared by sessions
   on any threads. Per session, render/read come from one thread (the audio
   thread); command, poll_event, position, parameter, dropouts and log may come
   from any other threads at the same time; none of them waits for the audio
   thread. Create and free from a thread that makes no other call on the
   session meanwhile. */
#ifndef MELODROME_MELODROME_H
#define MELODROME_MELODROME_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && defined(MELODROME_BUILDING)
#define MELODROME_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#define MELODROME_EXPORT __attribute__((visibility("default")))
#else
#define MELODROME_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define MELODROME_API_VERSION 1

typedef struct melodrome_program melodrome_program; /* a loaded document */
typedef struct melodrome_session melodrome_session; /* one playing session */

typedef enum melodrome_status {
  MELODROME_OK = 0,
  MELODROME_ERROR_ARGUMENT = 1, /* a null handle or pointer, a bad option value */
  MELODROME_ERROR_LOAD = 2,     /* the document, an import or a sample does not load */
  MELODROME_ERROR_SESSION = 3,  /* a session cannot start: unknown song, start, layer... */
  MELODROME_ERROR_COMMAND = 4,  /* a command that does not read or names nothing known */
  MELODROME_ERROR_RENDER = 5,   /* rendering failed; the session has ended */
  MELODROME_ERROR_MEMORY = 6,
  MELODROME_ERROR_SCRIPT = 7 /* the options' script does not read, or names nothing known */
} melodrome_status;

/* The programs' --version text, e.g. "0.21.0": static, never freed. Any thread. */
MELODROME_EXPORT const char *melodrome_version(void);
/* MELODROME_API_VERSION of the built library: compare with the header's to
   catch a mismatch at run time. Any thread. */
MELODROME_EXPORT int melodrome_api_version(void);
/* Frees a text the library handed over (an error). Null does nothing. */
MELODROME_EXPORT void melodrome_free_string(char *text);

/* Reads the bytes of a document or sample file for the loader (a game's
   asset pack). Sets *data and *size to bytes that stay valid until the call
   that loads returns, and returns 0; nonzero when `path` cannot be read.
   Called only from inside melodrome_program_load, on its thread. Paths are
   UTF-8: the document's path, imports and sample files as the document
   names them, joined onto the document's folder. */
typedef int (*melodrome_read_fn)(void *user, const char *path, const void **data, size_t *size);

/* Loads a document with its imports and decodes every sample file it names,
   so that no session touches a file afterwards. On success sets *program
   (free it with melodrome_program_free, after every session on it). On
   failure returns the status, sets *program to null and, when `error` is
   not null, sets *error to the renderer's "Loading <input>: <reason>" text.
   `read` null reads files from disk; `user` is handed to `read`. Any thread. */
MELODROME_EXPORT melodrome_status melodrome_program_load(const char *path, melodrome_read_fn read, void *user,
                                                         melodrome_program **program, char **error);
/* Frees a program once no session uses it. Null does nothing. */
MELODROME_EXPORT void melodrome_program_free(melodrome_program *program);

typedef struct melodrome_session_options {
  uint32_t size;         /* sizeof(melodrome_session_options): the struct may grow */
  const char *song;      /* the song entered first; null: the first song */
  const char *start;     /* a marker name or a beat ("16"); null: beat 0 */
  uint32_t seed;         /* for `random` conditions */
  uint32_t sample_rate;  /* 8000..192000; 44100 gives the engine's own frames */
  uint32_t events;       /* which events to keep: an OR of melodrome_event_kind */
  uint32_t threads;      /* workers that render layers: 0 = as many as processors,
                            1 = the rendering thread alone */
  uint32_t ahead_frames; /* 0: melodrome_session_render renders on the caller's
                            thread. >0: a thread of the library keeps this many
                            frames (at sample_rate) rendered ahead, and
                            melodrome_session_read takes them */
  /* Added after the first version, which ends with ahead_frames: read only
     when `size` covers it (on 64-bit systems it takes the first version's
     final padding, which melodrome_session_options_init sets to 0). */
  uint32_t profile; /* a melodrome_profile: how the session sounds */
  /* Added in the third version, read only when `size` covers them. */
  uint32_t flags; /* an OR of melodrome_option_flag */
  /* Null, or the text of a session script (`melodrome-play --session`):
     its commands act at their frames (of 44100 Hz), exactly as commands
     sent there. Its `song` and `start` lines hold where `song` and `start`
     are null, its `seed` line unless MELODROME_OPTION_SEED is set. */
  const char *script;
  /* Null, or called once per thing that happens (a song entered, a jump
     taken or not, a command applied, a subtitle, a stinger, a reload, the
     end) with the line `melodrome-play --trace` prints for it, in frame
     order, on the thread that renders (the caller's with render, the
     library's with ahead_frames, inside melodrome_session_create for
     the first song). `line` lasts for the call; `trace_user` is handed
     to it. */
  void (*trace)(void *trace_user, const char *line);
  void *trace_user;
} melodrome_session_options;

typedef enum melodrome_option_flag {
  MELODROME_OPTION_SEED = 1 /* `seed` holds over the script's `seed` line */
} melodrome_option_flag;

typedef enum melodrome_profile {
  MELODROME_PROFILE_DOCUMENT = 0, /* the document's own (@profile in its Meta), exact without one */
  MELODROME_PROFILE_EXACT = 1,    /* the exact renderer, as the programs without --profile */
  MELODROME_PROFILE_STUDIO = 2    /* band-limited voices, effects that ring out, a limited peak */
} melodrome_profile;

/* Fills the defaults of the first `size` bytes of `options` (a caller's
   struct of its header's version) and sets `options->size` to the bytes
   the library reads: first song at beat 0, seed 0, 44100 Hz, no events,
   threads 0, ahead_frames 0, the document's profile, no flags, script or
   trace. Null does nothing. */
MELODROME_EXPORT void melodrome_session_options_init_size(melodrome_session_options *options, size_t size);
/* Fills the defaults of the options as this header declares them. (The
   library's function of this name, which programs built against the
   first two versions call, fills only their fields.) */
MELODROME_EXPORT void melodrome_session_options_init(melodrome_session_options *options);
#define melodrome_session_options_init(options) melodrome_session_options_init_size((options), sizeof *(options))
/* Opens a session on `program` (which must outlive it). `options` null
   takes the defaults. A size below the first version's, a rate outside
   8000..192000, an unknown event bit or an unknown profile is
   MELODROME_ERROR_ARGUMENT; an
   unknown song or start MELODROME_ERROR_SESSION with the reason in *error
   when `error` is not null; a script that does not read, or whose
   commands name what no song the session can reach holds,
   MELODROME_ERROR_SCRIPT with the reason ("line 3: ..."). With ahead_frames, the first frames are
   rendered before it returns. Free with melodrome_session_free. */
MELODROME_EXPORT melodrome_status melodrome_session_create(const melodrome_program *program,
                                                           const melodrome_session_options *options,
                                                           melodrome_session **session, char **error);
/* Stops the library's thread (if any) and frees the session. Null does nothing. */
MELODROME_EXPORT void melodrome_session_free(melodrome_session *session);

/* Renders the next frames, interleaved stereo float (L, R), at the
   session's rate: all `frames` unless the session ends, then fewer; 0 once
   it has ended (or failed: see melodrome_session_position's `ended`). The
   same bytes however calls are cut. Only with ahead_frames 0; from the
   audio thread. */
MELODROME_EXPORT size_t melodrome_session_render(melodrome_session *session, float *out, size_t frames);

/* With ahead_frames > 0, from the audio callback: copies `frames` frames
   that the library's thread rendered ahead, and never allocates, locks,
   waits or touches a file. Frames not ready are silence and count as a
   dropout. Returns the frames of music copied (the rest of `out` is
   silence); 0 once the session has ended and everything was taken. */
MELODROME_EXPORT size_t melodrome_session_read(melodrome_session *session, float *out, size_t frames);

/* A command in the session-script grammar, from any thread:
   "set danger 0.7 fade 2s", "snapshot calm at bar", "stinger hit bell",
   "jump combat", "stop at bar". It takes effect at the first frame not yet
   rendered (or at the beat, bar or marker it names), exactly as a command
   of a script at that frame. A command that does not read or names nothing
   known changes nothing and returns MELODROME_ERROR_COMMAND with the
   reason in *error (when `error` is not null). */
MELODROME_EXPORT melodrome_status melodrome_session_command(melodrome_session *session, const char *command,
                                                            char **error);

typedef enum melodrome_event_kind {
  MELODROME_EVENT_SONG = 1,      /* a song was entered: song */
  MELODROME_EVENT_JUMP = 2,      /* a jump was taken: text = the target song */
  MELODROME_EVENT_MARKER = 4,    /* a marker was passed: text = its name */
  MELODROME_EVENT_BAR = 8,       /* a bar line */
  MELODROME_EVENT_BEAT = 16,     /* a whole beat (bar lines too) */
  MELODROME_EVENT_SUBTITLE = 32, /* the subtitle shown changed: text ("" clears) */
  MELODROME_EVENT_STINGER = 64,  /* a stinger started: text = its motif */
  MELODROME_EVENT_END = 128      /* the session ended */
} melodrome_event_kind;

typedef struct melodrome_event {
  uint32_t kind;    /* one melodrome_event_kind */
  uint64_t frame;   /* where it sounds, in frames of the session's rate */
  double seconds;   /* frame / sample_rate */
  const char *song; /* the song playing there ("" during a bridge) */
  int32_t bar;      /* from 1 */
  int32_t beat;     /* in the bar, from 1 */
  const char *text; /* "" when the kind has none */
} melodrome_event;

/* From any thread: takes the oldest event of the frames rendered so far
   (in frame order) and returns 1, or returns 0 when none waits. Its texts
   stay valid until the next poll on this session. Only the kinds asked for
   in the options are kept. */
MELODROME_EXPORT int melodrome_session_poll_event(melodrome_session *session, melodrome_event *event);

typedef struct melodrome_position {
  uint64_t frame; /* frames rendered (with ahead_frames: frames read) */
  double seconds;
  const char *song;  /* "" during a bridge */
  int32_t bar, beat; /* from 1 */
  float bpm;
  int ended; /* 1 once the session has ended (or failed) */
} melodrome_position;

/* From any thread; texts valid until the next call on this session. */
MELODROME_EXPORT melodrome_status melodrome_session_position(melodrome_session *session,
                                                             melodrome_position *position);
/* The session as a session script, the text `melodrome-play --log` writes:
   its seed, first song and start, then every command it applied or will
   apply, each at the frame it was stamped with. That frame is the first
   the session had not rendered when the command was taken, in frames of
   44100 Hz whatever the session's rate; in the studio profile the peak
   limiter looks 71 frames ahead, so rendering had gone that far past the
   frames handed out. Rendered as a script (melodrome-play --session), the
   log gives the session's frames. Sets *text, freed with
   melodrome_free_string. Any thread; commands the rendering side has not
   taken yet are not in it. */
MELODROME_EXPORT melodrome_status melodrome_session_log(melodrome_session *session, char **text);
/* The subtitles shown so far as a WebVTT file (`melodrome-play
   --subtitles-out`): times from the session's start, the one still shown
   lasting to the last frame rendered. Sets *webvtt, freed with
   melodrome_free_string. Any thread. */
MELODROME_EXPORT melodrome_status melodrome_session_subtitles(melodrome_session *session, char **webvtt);
/* A song parameter's value now (0 when nothing set it, or a null argument). Any thread. */
MELODROME_EXPORT float melodrome_session_parameter(melodrome_session *session, const char *name);
/* Dropouts counted by melodrome_session_read. Any thread. */
MELODROME_EXPORT uint64_t melodrome_session_dropouts(melodrome_session *session);

#ifdef __cplusplus
}
#endif

#endif /* MELODROME_MELODROME_H */
