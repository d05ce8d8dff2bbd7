/* The C interface from C, as a game calls it: null arguments, documents that
   do not load, sessions that cannot start, and commands that do not read.
   Prints one line per failed check and exits 1 if any failed. */
#define _POSIX_C_SOURCE 200809L
#include <melodrome/melodrome.h>

#ifdef _WIN32
#include <direct.h>
/* _mkdir takes no permission bits, so on Windows the macro drops the mode and lets main call mkdir
   in its POSIX form on both platforms. */
#define mkdir(path, mode) _mkdir(path)
#define chdir _chdir
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Counts the failed checks across every group; main turns any count above zero into exit status 1. */
static int failures = 0;

/* Records a failed check and carries on, so every group runs and every failure prints its own
   line. */
static void expect(int ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

/* The whole text is `line`; frees it. */
static void expect_text(char *text, const char *line, const char *what) {
  /* A null text counts as a failure too, and prints as "(null)" so the report shows that no text
     came back. */
  if (text == NULL || strcmp(text, line) != 0) {
    fprintf(stderr, "FAILED: %s\n  expected: %s\n  actual:   %s\n", what, line, text ? text : "(null)");
    ++failures;
  }
  /* Freed in both branches, even when null; nulls also checks that freeing NULL is accepted. */
  melodrome_free_string(text);
}

/* Exit status 2 sets apart a test that could not write its files from one whose checks failed,
   which exits 1. */
static void write_file(const char *path, const char *text) {
  FILE *file = fopen(path, "wb");
  if (file == NULL) {
    fprintf(stderr, "cannot write %s\n", path);
    exit(2);
  }
  fputs(text, file);
  fclose(file);
}

/* The document every group shares. Song a runs four beats at 120 bpm, 88200 frames at 44100 Hz,
   which starts and commands rely on. Its danger parameter begins at 0.25, which position reads,
   and its marker drop sits at beat 2. Bell is the sound that the refused stinger command names
   beside a motif that does not exist. */
static const char *kSong =
    "# Songs\n## a\n@tempo 120\n@param danger 0.25\n@layer l\n@marker 2 drop\n## b\n@layer l\n"
    "# Layers\n## l\nsine 0 0 1\nsine 1 0 1\nsine 2 0 1\nsine 3 0 1\n"
    "# Motifs\n## hit\n0 0 1\n# Sounds\n## bell\nsine 1\n";

static void nulls(const melodrome_program *program) {
  /* Non-null sentinels: a failed call must set the handle to NULL, and a handle that started as
     NULL could not show that it did. */
  melodrome_program *loaded = (melodrome_program *)1;
  melodrome_session *session = (melodrome_session *)1;
  melodrome_event event;
  melodrome_position position;
  float frames[8];
  char *error = NULL;

  expect(melodrome_program_load(NULL, NULL, NULL, &loaded, &error) == MELODROME_ERROR_ARGUMENT && loaded == NULL,
         "load without a path");
  expect(melodrome_program_load("a.track", NULL, NULL, NULL, NULL) == MELODROME_ERROR_ARGUMENT, "load without a handle");
  expect(melodrome_session_create(NULL, NULL, &session, NULL) == MELODROME_ERROR_ARGUMENT && session == NULL,
         "create without a program");
  expect(melodrome_session_create(program, NULL, NULL, NULL) == MELODROME_ERROR_ARGUMENT, "create without a handle");
  expect(melodrome_session_render(NULL, frames, 4) == 0, "render without a session");
  expect(melodrome_session_read(NULL, frames, 4) == 0, "read without a session");
  expect(melodrome_session_command(NULL, "stop", NULL) == MELODROME_ERROR_ARGUMENT, "command without a session");
  expect(melodrome_session_poll_event(NULL, &event) == 0, "poll without a session");
  expect(melodrome_session_position(NULL, &position) == MELODROME_ERROR_ARGUMENT, "position without a session");
  expect(melodrome_session_parameter(NULL, "x") == 0.0f, "parameter without a session");
  expect(melodrome_session_dropouts(NULL) == 0, "dropouts without a session");
  /* These calls return nothing, so all they are checked for is not crashing on null. */
  melodrome_session_options_init_size(NULL, sizeof(melodrome_session_options));
  (melodrome_session_options_init)(NULL);
  melodrome_program_free(NULL);
  melodrome_session_free(NULL);
  melodrome_free_string(NULL);

  /* Passing NULL options gives a session with the defaults, needed for the checks of null outputs
     below. */
  if (melodrome_session_create(program, NULL, &session, NULL) != MELODROME_OK) {
    expect(0, "a session with the defaults");
    return;
  }
  expect(melodrome_session_render(session, NULL, 4) == 0, "render into null");
  /* With the default options no frames are kept ahead, and read then gives 0 frames. */
  expect(melodrome_session_read(session, frames, 4) == 0, "read without ahead frames");
  expect(melodrome_session_command(session, NULL, NULL) == MELODROME_ERROR_ARGUMENT, "a null command");
  expect(melodrome_session_poll_event(session, NULL) == 0, "poll into null");
  expect(melodrome_session_position(session, NULL) == MELODROME_ERROR_ARGUMENT, "position into null");
  expect(melodrome_session_parameter(session, NULL) == 0.0f, "a null parameter name");
  expect(melodrome_session_log(session, NULL) == MELODROME_ERROR_ARGUMENT, "a log into null");
  expect(melodrome_session_subtitles(session, NULL) == MELODROME_ERROR_ARGUMENT, "subtitles into null");
  melodrome_session_free(session);
}

/* A program built against the first two versions of the header calls the
   library's melodrome_session_options_init with a struct of that size: no
   byte past it is written, and its size says so. */
static void older_options(void) {
  /* Filling every byte with 0xab marks each field, so any byte that init leaves alone still reads
     0xab afterwards. */
  melodrome_session_options o;
  memset(&o, 0xab, sizeof o);
  (melodrome_session_options_init)(&o);
  /* The parenthesised call above cannot expand as a function-like macro, so it reaches the
     library's own function. That function fills only the second version's fields and sets size to
     the offset of flags. */
  expect(o.size == offsetof(melodrome_session_options, flags), "the size of the second version's options");
  expect(o.sample_rate == 44100 && o.profile == 0, "the second version's defaults");
  /* flags lies past the second version's size, so all four of its bytes must still be 0xab. */
  expect(o.flags == 0xababababu, "nothing written past the second version's options");
  /* Called as the header spells it, the checks expect this header's full size with the newer
     fields zeroed. */
  melodrome_session_options_init(&o);
  expect(o.size == sizeof o && o.flags == 0 && o.script == NULL && o.trace == NULL, "this header's defaults");
}

/* Each case overrides size, rate, events, profile and flags on top of the defaults. The rate
   bounds 8000 and 192000 pass, while 7999 and 192001 fail; events 255 passes and 256 fails as
   0x100. With a size ending at profile or at flags, the invalid profile 3 or flag 2 beyond it is
   not read and creation succeeds. */
static void options(const melodrome_program *program) {
  static const struct {
    uint32_t size, rate, events, profile, flags;
    melodrome_status status;
    const char *error;
  } cases[] = {
      {sizeof(melodrome_session_options), 7999, 0, 0, 0, MELODROME_ERROR_ARGUMENT,
       "sample rate 7999 is outside 8000..192000"},
      {sizeof(melodrome_session_options), 192001, 0, 0, 0, MELODROME_ERROR_ARGUMENT,
       "sample rate 192001 is outside 8000..192000"},
      {sizeof(melodrome_session_options), 44100, 256, 0, 0, MELODROME_ERROR_ARGUMENT, "unknown event kinds 0x100"},
      {4, 44100, 0, 0, 0, MELODROME_ERROR_ARGUMENT, "the options' size is smaller than their first version's"},
      {sizeof(melodrome_session_options), 8000, 255, 0, 0, MELODROME_OK, NULL},
      {sizeof(melodrome_session_options), 192000, 0, 0, 0, MELODROME_OK, NULL},
      {sizeof(melodrome_session_options), 44100, 0, 3, 0, MELODROME_ERROR_ARGUMENT,
       "unknown profile 3 (0: the document's, 1: exact, 2: studio)"},
      {sizeof(melodrome_session_options), 44100, 0, MELODROME_PROFILE_STUDIO, 0, MELODROME_OK, NULL},
      /* A caller of the first version passes a size without the profile: not read. */
      {offsetof(melodrome_session_options, profile), 44100, 0, 3, 0, MELODROME_OK, NULL},
      {sizeof(melodrome_session_options), 44100, 0, 0, 2, MELODROME_ERROR_ARGUMENT, "unknown option flags 0x2"},
      {sizeof(melodrome_session_options), 44100, 0, 0, MELODROME_OPTION_SEED, MELODROME_OK, NULL},
      /* Nor the flags by a caller of the second version. */
      {offsetof(melodrome_session_options, flags), 44100, 0, 0, 2, MELODROME_OK, NULL},
  };
  size_t i;
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    melodrome_session_options o;
    /* Left at 1 if create never writes the handle, which the free below checks for. */
    melodrome_session *session = (melodrome_session *)1;
    char *error = NULL;
    melodrome_status status;
    melodrome_session_options_init(&o);
    o.size = cases[i].size;
    o.sample_rate = cases[i].rate;
    o.events = cases[i].events;
    o.profile = cases[i].profile;
    o.flags = cases[i].flags;
    status = melodrome_session_create(program, &o, &session, &error);
    expect(status == cases[i].status, "the status of an option");
    if (cases[i].error) {
      expect(session == NULL, "no session from bad options");
      expect_text(error, cases[i].error, "the reason of a bad option");
    } else {
      expect(error == NULL, "no error text on success");
    }
    /* A handle still holding the sentinel was never written and must not be freed; a session or
       NULL can be freed. */
    melodrome_session_free(session == (melodrome_session *)1 ? NULL : session);
  }
}

static void loading(void) {
  static const struct {
    const char *path;
    const char *error;
  } cases[] = {
      {"missing.track", "Loading missing.track: import 'missing.track': read error: No such file or directory"},
      {"broken.track", "Loading broken.track: subheader without an enclosing header"},
  };
  size_t i;
  /* Only broken.track is written, a subheader without a header, while missing.track never exists.
     Both failures must come back as text starting "Loading <path>:". */
  write_file("broken.track", "## a\n");
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    melodrome_program *program = (melodrome_program *)1;
    char *error = NULL;
    expect(melodrome_program_load(cases[i].path, NULL, NULL, &program, &error) == MELODROME_ERROR_LOAD,
           "a document that does not load");
    expect(program == NULL, "no program from a failed load");
    expect_text(error, cases[i].error, "the Loading line");
  }
}

/* An unknown song and a marker the song lacks both load fine and fail only at create, with
   MELODROME_ERROR_SESSION and no session. */
static void sessions(const melodrome_program *program) {
  static const struct {
    const char *song, *start, *error;
  } cases[] = {
      {"nowhere", NULL, "unknown song 'nowhere'"},
      {"a", "nomarker", "song 'a' has no marker 'nomarker'"},
  };
  size_t i;
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    melodrome_session_options o;
    melodrome_session *session = (melodrome_session *)1;
    char *error = NULL;
    melodrome_session_options_init(&o);
    o.song = cases[i].song;
    o.start = cases[i].start;
    expect(melodrome_session_create(program, &o, &session, &error) == MELODROME_ERROR_SESSION,
           "a session that cannot start");
    expect(session == NULL, "no session that cannot start");
    expect_text(error, cases[i].error, "why a session cannot start");
  }
}

/* Declared ahead because starts uses it before its definition. */
static size_t render_all(melodrome_session *session, float **out);

/* The first song entered at a beat or a marker: four beats at 120 bpm, less
   those skipped. */
static void starts(const melodrome_program *program) {
  /* At 120 bpm a beat is 22050 frames, and the whole song is 88200. Starting at beat 2 or at
     marker drop skips two beats and leaves 44100. Starting at 3.5 leaves half a beat, 11025
     frames. NULL and "0" play the whole song. */
  static const struct {
    const char *start;
    size_t frames;
  } cases[] = {{NULL, 88200}, {"0", 88200}, {"2", 44100}, {"drop", 44100}, {"3.5", 11025}};
  size_t i;
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    melodrome_session_options o;
    melodrome_session *session = NULL;
    float *frames = NULL;
    melodrome_session_options_init(&o);
    o.start = cases[i].start;
    if (melodrome_session_create(program, &o, &session, NULL) != MELODROME_OK) {
      expect(0, "a session from a start");
      continue;
    }
    if (render_all(session, &frames) != cases[i].frames) {
      fprintf(stderr, "FAILED: start %s\n", cases[i].start ? cases[i].start : "(none)");
      ++failures;
    }
    free(frames);
    melodrome_session_free(session);
  }
}

/* Renders up to 1024 frames per call and doubles the buffer whenever fewer than 1024 frames of
   room remain, so the next call always fits. For example, after 64 calls frames is 65536 and 66560
   > 65536, so capacity becomes 131072. A render of 0 ends the song, and the caller frees *out. */
static size_t render_all(melodrome_session *session, float **out) {
  size_t frames = 0, capacity = 1 << 16, made;
  *out = malloc(2 * capacity * sizeof(float));
  while ((made = melodrome_session_render(session, *out + 2 * frames, 1024)) > 0) {
    frames += made;
    if (frames + 1024 > capacity) {
      capacity *= 2;
      *out = realloc(*out, 2 * capacity * sizeof(float));
    }
  }
  return frames;
}

/* plain plays untouched, while bad gets four commands that do not parse, each followed by 100
   rendered frames, 400 in all. Refused commands must change nothing, so bad's remaining frames
   plus 400 must equal plain's count. bad's samples must also match plain's from frame 400 on. */
static void commands(const melodrome_program *program) {
  static const struct {
    const char *command, *error;
  } cases[] = {
      {"jump nowhere", "unknown song 'nowhere'"},
      {"set", "set needs a parameter"},
      {"stinger nothing bell", "unknown motif 'nothing'"},
      {"dance now", "unknown command 'dance'"},
  };
  melodrome_session *plain = NULL, *bad = NULL;
  float *expected = NULL, *actual = NULL;
  size_t expected_frames, actual_frames, i;
  /* The statuses are not kept; the null check below catches a failed create. */
  melodrome_session_create(program, NULL, &plain, NULL);
  melodrome_session_create(program, NULL, &bad, NULL);
  if (plain == NULL || bad == NULL) {
    expect(0, "two sessions for the commands");
    return;
  }
  expected_frames = render_all(plain, &expected);
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    char *error = NULL;
    float some[2 * 100];
    expect(melodrome_session_command(bad, cases[i].command, &error) == MELODROME_ERROR_COMMAND,
           "a command that does not read");
    expect_text(error, cases[i].error, "why a command does not read");
    expect(melodrome_session_render(bad, some, 100) == 100, "frames between commands");
  }
  actual_frames = render_all(bad, &actual);
  /* The 400 frames rendered between commands into some are not in actual, so they are added back
     here. */
  actual_frames += 400;
  expect(actual_frames == expected_frames, "bad commands change the length of nothing");
  /* expected + 800 skips 400 stereo frames of two floats each. memcmp compares bits, so the
     samples must be identical, not merely equal as floats. */
  expect(memcmp(expected + 800, actual, (expected_frames - 400) * 2 * sizeof(float)) == 0,
         "bad commands change no sample");
  free(expected);
  free(actual);
  melodrome_session_free(plain);
  melodrome_session_free(bad);
}

/* Where the music is, and a parameter, as the game reads them between renders. */
static void position(const melodrome_program *program) {
  /* At 120 bpm a beat is 22050 frames, so frame 22049 is still beat 1, 22050 starts beat 2, and
     66150 is beat 4. danger reads the document's 0.25 until the set command that follows case 1,
     and 0.7 from case 2 on. */
  static const struct {
    size_t frames;
    int32_t bar, beat;
    float danger;
  } cases[] = {{0, 1, 1, 0.25f}, {22049, 1, 1, 0.25f}, {22050, 1, 2, 0.7f}, {66150, 1, 4, 0.7f}};
  melodrome_session *session = NULL;
  float frames[2 * 1000];
  size_t done = 0, i;
  char text[200];
  melodrome_session_create(program, NULL, &session, NULL);
  if (session == NULL) {
    expect(0, "a session for the position");
    return;
  }
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    melodrome_position at;
    while (done < cases[i].frames) {
      /* Renders in chunks of at most 1000 frames, the size of the buffer, stopping exactly at the
         case's frame. */
      size_t want = cases[i].frames - done < 1000 ? cases[i].frames - done : 1000;
      done += melodrome_session_render(session, frames, want);
    }
    expect(melodrome_session_position(session, &at) == MELODROME_OK, "a position");
    /* Formats the actual values the same way as the expected ones, so a mismatch prints both lines
       whole. */
    snprintf(text, sizeof text, "%lu %.3f %s %d.%d %.0f %d %.2f", (unsigned long)at.frame, at.seconds, at.song, at.bar,
             at.beat, (double)at.bpm, at.ended, (double)melodrome_session_parameter(session, "danger"));
    {
      char expected[200];
      /* Song, bpm and ended are fixed: every case falls before the song's end at frame 88200. */
      snprintf(expected, sizeof expected, "%lu %.3f a %d.%d 120 0 %.2f", (unsigned long)cases[i].frames,
               cases[i].frames / 44100.0, cases[i].bar, cases[i].beat, (double)cases[i].danger);
      if (strcmp(text, expected) != 0) {
        fprintf(stderr, "FAILED: position\n  expected: %s\n  actual:   %s\n", expected, text);
        ++failures;
      }
    }
    /* Takes effect at the next frame rendered: the next case sees it. */
    if (i == 1) melodrome_session_command(session, "set danger 0.7", NULL);
  }
  melodrome_session_free(session);
}

/* The one argument is a scratch directory, created if needed and then entered, so song.track and
   broken.track are written and loaded there. Status 2 means bad usage or setup, and 1 means failed
   checks. */
int main(int argc, char **argv) {
  melodrome_program *program = NULL;
  char *error = NULL;
  if (argc != 2) return 2;
  /* The result is ignored because the directory may already exist; only the chdir below must
     succeed. */
  mkdir(argv[1], 0777);
  if (chdir(argv[1]) != 0) return 2;
  expect(melodrome_api_version() == MELODROME_API_VERSION, "the library's API version is the header's");
  expect(strlen(melodrome_version()) > 0, "a version text");
  write_file("song.track", kSong);
  /* Every group needs this program, so a failed load ends the test at once. */
  if (melodrome_program_load("song.track", NULL, NULL, &program, &error) != MELODROME_OK) {
    fprintf(stderr, "FAILED: the song loads: %s\n", error ? error : "");
    return 1;
  }
  nulls(program);
  options(program);
  older_options();
  loading();
  sessions(program);
  starts(program);
  commands(program);
  position(program);
  melodrome_program_free(program);
  return failures == 0 ? 0 : 1;
}
