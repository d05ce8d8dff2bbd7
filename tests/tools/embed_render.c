/* Renders a document's first song through the game library, as a game
   would, at one output rate, into a 32-bit float WAV file, so that
   wav_compare can hold the Windows build's frames to the Linux build's.
     embed_render <document> <sample rate> <output.wav> */
#include <melodrome/melodrome.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

static void put32(unsigned char *at, uint32_t value) {
  int i;
  for (i = 0; i < 4; ++i) at[i] = (unsigned char)(value >> (8 * i));
}

/* A float stereo WAV header for `samples` interleaved samples. */
static void header(unsigned char wav[44], uint32_t rate, uint32_t samples) {
  static const unsigned char fixed[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                          16,  0,   0,   0,   3, 0, 2, 0, 0,   0,   0,   0,   0,   0,   0,   0,
                                          8,   0,   32,  0,   'd', 'a', 't', 'a', 0, 0, 0, 0};
  int i;
  for (i = 0; i < 44; ++i) wav[i] = fixed[i];
  put32(wav + 4, 36 + 4 * samples);
  put32(wav + 24, rate);
  put32(wav + 28, rate * 8);
  put32(wav + 40, 4 * samples);
}

int main(int argc, char **argv) {
  melodrome_program *program = NULL;
  melodrome_session *session = NULL;
  melodrome_session_options options;
  char *error = NULL;
  float frames[2 * 1000];
  unsigned char wav[44];
  size_t made, total = 0;
  FILE *out;
  if (argc != 4) {
    fprintf(stderr, "usage: embed_render <document> <sample rate> <output.wav>\n");
    return 2;
  }
  if (melodrome_program_load(argv[1], NULL, NULL, &program, &error) != MELODROME_OK) {
    fprintf(stderr, "%s\n", error ? error : "cannot load");
    return 1;
  }
  melodrome_session_options_init(&options);
  options.sample_rate = (uint32_t)strtoul(argv[2], NULL, 10);
  if (melodrome_session_create(program, &options, &session, &error) != MELODROME_OK) {
    fprintf(stderr, "%s\n", error ? error : "cannot start");
    return 1;
  }
  out = fopen(argv[3], "wb");
  if (out == NULL) {
    fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  fseek(out, 44, SEEK_SET);
  /* Odd call sizes: the frames must not depend on how calls are cut. */
  while ((made = melodrome_session_render(session, frames, 997)) > 0) {
    fwrite(frames, sizeof(float), 2 * made, out);
    total += made;
  }
  header(wav, options.sample_rate, (uint32_t)(2 * total));
  rewind(out);
  fwrite(wav, 1, sizeof wav, out);
  melodrome_session_free(session);
  melodrome_program_free(program);
  return fclose(out) == 0 ? 0 : 1;
}
