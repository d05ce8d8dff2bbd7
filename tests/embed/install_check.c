/* A game's first contact with the installed library: the versions agree
   and a document given from memory plays. */
#include <melodrome/melodrome.h>

#include <stdio.h>
#include <string.h>

/* Hands back the song text given as the user pointer, whatever path is asked for; the size comes
   from strlen, so the terminating NUL is not part of the document, and the function returns 0 in
   every case. */
static int read_song(void *user, const char *path, const void **data, size_t *size) {
  const char *text = (const char *)user;
  (void)path;
  *data = text;
  *size = strlen(text);
  return 0;
}

int main(int argc, char **argv) {
  static const char song[] = "# Songs\n## a\n@layer l\n# Layers\n## l\nsine 0 0 1\n";
  melodrome_program *program = NULL;
  melodrome_session *session = NULL;
  /* Room for 512 frames of two floats each, which is the frame count asked of every render call
     below. */
  float frames[2 * 512];
  size_t total = 0, made;
  /* The expected version string is the only argument; a missing argument or any mismatch prints
     the library's version and exits with 1. */
  if (argc != 2 || strcmp(argv[1], melodrome_version()) != 0) {
    fprintf(stderr, "version %s is not the package's\n", melodrome_version());
    return 1;
  }
  if (melodrome_api_version() != MELODROME_API_VERSION) return 1;
  if (melodrome_program_load("a.track", read_song, (void *)song, &program, NULL) != MELODROME_OK) return 1;
  if (melodrome_session_create(program, NULL, &session, NULL) != MELODROME_OK) return 1;
  while ((made = melodrome_session_render(session, frames, 512)) > 0) total += made;
  melodrome_session_free(session);
  melodrome_program_free(program);
  /* A session that produced no frames at all counts as a failed install. */
  if (total == 0) return 1;
  printf("%lu frames\n", (unsigned long)total);
  return 0;
}
