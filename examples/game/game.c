/* A small game's music: SDL plays what the library keeps ahead, and a file
   of timed game events steers it (danger rises, a fight starts on the bar,
   an item is picked up, the game pauses); every beat prints a line.

     game <document.track> <events> [seconds]

   An events file holds "<seconds> <command>" lines, '#' starting a comment:
     2.6   set danger 0.8 fade 1s at bar
     5.1   jump combat
     10.2  stinger arp pluck
   It runs until the music ends (or for `seconds`). */
#include <SDL.h>
#include <melodrome/melodrome.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MAX_EVENTS 64

typedef struct game_event {
  double seconds;
  char command[200];
} game_event;

/* The sound system's thread: copies frames the library rendered ahead. */
static void SDLCALL play(void *user, Uint8 *stream, int bytes) {
  melodrome_session_read((melodrome_session *)user, (float *)stream, (size_t)bytes / (2 * sizeof(float)));
}

static int read_events(const char *path, game_event *events) {
  FILE *file = fopen(path, "r");
  char line[256];
  int count = 0;
  if (file == NULL) return -1;
  while (count < MAX_EVENTS && fgets(line, sizeof line, file)) {
    char *hash = strchr(line, '#');
    int used = 0;
    if (hash) *hash = '\0';
    line[strcspn(line, "\r\n")] = '\0';
    if (sscanf(line, "%lf %n", &events[count].seconds, &used) == 1 && line[used] != '\0') {
      snprintf(events[count].command, sizeof events[count].command, "%s", line + used);
      ++count;
    }
  }
  fclose(file);
  return count;
}

int main(int argc, char **argv) {
  game_event events[MAX_EVENTS];
  melodrome_program *program = NULL;
  melodrome_session *music = NULL;
  melodrome_session_options options;
  SDL_AudioSpec want, have;
  SDL_AudioDeviceID device;
  char *error = NULL;
  int count, next = 0;
  double limit = argc > 3 ? atof(argv[3]) : 1e9;

  if (argc < 3) {
    fprintf(stderr, "usage: game <document.track> <events> [seconds]\n");
    return 1;
  }
  if ((count = read_events(argv[2], events)) < 0) {
    fprintf(stderr, "cannot read %s\n", argv[2]);
    return 1;
  }
  if (melodrome_program_load(argv[1], NULL, NULL, &program, &error) != MELODROME_OK) {
    fprintf(stderr, "%s\n", error);
    melodrome_free_string(error);
    return 1;
  }
  if (SDL_Init(SDL_INIT_AUDIO) != 0) {
    fprintf(stderr, "no sound: %s\n", SDL_GetError());
    return 1;
  }
  SDL_zero(want);
  want.freq = 48000;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = 512;
  melodrome_session_options_init(&options);
  options.sample_rate = 48000;
  options.ahead_frames = 12000; /* a quarter of a second */
  options.events = MELODROME_EVENT_BEAT | MELODROME_EVENT_SONG | MELODROME_EVENT_STINGER;
  if (melodrome_session_create(program, &options, &music, &error) != MELODROME_OK) {
    fprintf(stderr, "%s\n", error);
    return 1;
  }
  want.callback = play;
  want.userdata = music;
  /* SDL converts if the device wants another format: the library's rate stays 48000. */
  device = SDL_OpenAudioDevice(NULL, 0, &want, &have, 0);
  if (device == 0) {
    fprintf(stderr, "no sound: %s\n", SDL_GetError());
    return 1;
  }
  SDL_PauseAudioDevice(device, 0);

  for (;;) {
    melodrome_position now;
    melodrome_event event;
    melodrome_session_position(music, &now);
    if (now.ended || now.seconds >= limit) break;
    /* The game loop: what happened in play goes to the music... */
    while (next < count && now.seconds >= events[next].seconds) {
      if (melodrome_session_command(music, events[next].command, &error) != MELODROME_OK) {
        fprintf(stderr, "%s: %s\n", events[next].command, error);
        melodrome_free_string(error);
        error = NULL;
      }
      ++next;
    }
    /* ...and the music's beats come back to the game. */
    while (melodrome_session_poll_event(music, &event)) {
      if (event.kind == MELODROME_EVENT_BEAT) printf("beat %d.%d of %s at %.3fs\n", event.bar, event.beat, event.song, event.seconds);
      if (event.kind == MELODROME_EVENT_SONG) printf("song %s at %.3fs\n", event.song, event.seconds);
      if (event.kind == MELODROME_EVENT_STINGER) printf("stinger %s at %.3fs\n", event.text, event.seconds);
    }
    fflush(stdout);
    SDL_Delay(5);
  }
  SDL_CloseAudioDevice(device);
  printf("dropouts: %lu\n", (unsigned long)melodrome_session_dropouts(music));
  melodrome_session_free(music);
  melodrome_program_free(program);
  SDL_Quit();
  return 0;
}
