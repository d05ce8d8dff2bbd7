// The listener of the player's device tests, a client of the test's own
// sound server.
//
//   jack_capture record <out.f32> <left port> <right port>
//     records the two ports as interleaved floats until SIGTERM or SIGINT
//     (at most ten minutes), then writes them. Prints "ready" once connected,
//     and at the end "xruns <n>": the cycles the server missed meanwhile.
//     With JACK_CAPTURE_CLOCK set, also prints when the first sound passed:
//     "first sound <ns>", the monotonic clock at the start of that cycle plus
//     the frames before it in the cycle.
//   jack_capture compare <capture.f32> <reference.wav>
//     the capture, its leading silence left out, must hold exactly the WAV's
//     samples (from the WAV's first sound), then only silence.
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kMostFrames = 44100 * 600;

std::vector<float> frames(2 * kMostFrames);
std::atomic<std::size_t> taken{0};
jack_port_t* inputs[2];
volatile std::sig_atomic_t stop_now = 0;
std::atomic<int> xruns{0};
bool clocked = false;
std::atomic<std::int64_t> first_sound_ns{-1};

std::int64_t now_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

extern "C" void stop(int) { stop_now = 1; }

int process(jack_nframes_t count, void*) {
  const auto* left = static_cast<const float*>(jack_port_get_buffer(inputs[0], count));
  const auto* right = static_cast<const float*>(jack_port_get_buffer(inputs[1], count));
  std::size_t at = taken.load(std::memory_order_relaxed);
  if (clocked && first_sound_ns.load(std::memory_order_relaxed) < 0) {
    const std::int64_t cycle = now_ns();
    for (jack_nframes_t i = 0; i < count; ++i) {
      if (left[i] != 0.0f || right[i] != 0.0f) {
        first_sound_ns.store(cycle + static_cast<std::int64_t>(i) * 1000000000 / 44100, std::memory_order_relaxed);
        break;
      }
    }
  }
  for (jack_nframes_t i = 0; i < count && at < kMostFrames; ++i, ++at) {
    frames[2 * at] = left[i];
    frames[2 * at + 1] = right[i];
  }
  taken.store(at, std::memory_order_release);
  return 0;
}

int record(const char* out, const char* left, const char* right) {
  jack_status_t status;
  jack_client_t* client = jack_client_open("melodrome-capture", JackNoStartServer, &status);
  if (!client) {
    std::fprintf(stderr, "jack_capture: no sound server (status %d)\n", static_cast<int>(status));
    return 1;
  }
  inputs[0] = jack_port_register(client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  inputs[1] = jack_port_register(client, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  jack_set_process_callback(client, process, nullptr);
  jack_set_xrun_callback(
      client,
      [](void*) {
        xruns.fetch_add(1, std::memory_order_relaxed);
        return 0;
      },
      nullptr);
  if (jack_activate(client) != 0 || jack_connect(client, left, jack_port_name(inputs[0])) != 0 ||
      jack_connect(client, right, jack_port_name(inputs[1])) != 0) {
    std::fprintf(stderr, "jack_capture: cannot connect to %s and %s\n", left, right);
    return 1;
  }
  std::signal(SIGTERM, stop);
  std::signal(SIGINT, stop);
  std::puts("ready");
  std::fflush(stdout);
  while (!stop_now) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  jack_deactivate(client);
  jack_client_close(client);
  if (clocked) std::printf("first sound %lld\n", static_cast<long long>(first_sound_ns.load()));
  std::printf("xruns %d\n", xruns.load());
  std::ofstream file(out, std::ios::binary);
  file.write(reinterpret_cast<const char*>(frames.data()),
             static_cast<std::streamsize>(2 * taken.load() * sizeof(float)));
  return file ? 0 : 1;
}

std::vector<float> read_floats(const std::string& path, std::size_t skip) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.size() < skip) return {};
  std::vector<float> values((bytes.size() - skip) / sizeof(float));
  std::memcpy(values.data(), bytes.data() + skip, values.size() * sizeof(float));
  return values;
}

/// The first stereo frame that is not silent.
std::size_t first_sound(const std::vector<float>& samples) {
  const auto found = std::find_if(samples.begin(), samples.end(), [](float v) { return v != 0.0f; });
  return static_cast<std::size_t>(found - samples.begin()) / 2 * 2;
}

int compare(const char* capture_path, const char* reference_path) {
  // The renderer's WAV header is 68 bytes.
  const std::vector<float> capture = read_floats(capture_path, 0);
  const std::vector<float> reference = read_floats(reference_path, 68);
  const std::size_t from = first_sound(capture);
  const std::size_t reference_from = first_sound(reference);
  const std::size_t length = reference.size() - reference_from;
  if (capture.size() - from < length) {
    std::printf("the capture holds %zu frames of sound, the reference %zu\n", (capture.size() - from) / 2, length / 2);
    return 1;
  }
  for (std::size_t i = 0; i < length; ++i) {
    if (capture[from + i] != reference[reference_from + i]) {
      std::printf("sample %zu differs: %.9g captured, %.9g in the reference\n", i,
                  static_cast<double>(capture[from + i]), static_cast<double>(reference[reference_from + i]));
      return 1;
    }
  }
  const auto after = std::find_if(capture.begin() + static_cast<std::ptrdiff_t>(from + length), capture.end(),
                                  [](float v) { return v != 0.0f; });
  if (after != capture.end()) {
    std::printf("sound after the reference's end, at captured sample %zu\n",
                static_cast<std::size_t>(after - capture.begin()));
    return 1;
  }
  std::printf("same %zu frames\n", length / 2);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  clocked = std::getenv("JACK_CAPTURE_CLOCK") != nullptr;
  if (mode == "record" && argc == 5) return record(argv[2], argv[3], argv[4]);
  if (mode == "compare" && argc == 4) return compare(argv[2], argv[3]);
  std::fputs("usage: jack_capture record <out.f32> <left port> <right port> | compare <capture.f32> <reference.wav>\n",
             stderr);
  return 2;
}
