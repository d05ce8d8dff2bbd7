// The only file that knows the sound system: PortAudio, and on Linux the
// two libraries under it whose complaints about missing cards and servers
// would otherwise fill the player's terminal (Windows' host APIs print
// nothing).

#include "src/device/audio_output.hpp"

#include <fmt/format.h>
#include <portaudio.h>
#ifndef _WIN32
#include <alsa/asoundlib.h>
#include <jack/jack.h>
#endif

#include <mutex>

#include "src/text/result.hpp"
#include "src/song/frames.hpp"

namespace melodrome::device {

std::string message(const AudioError& error) {
  return std::visit(
      text::Overloaded{
          [](const NoAudioDevice&) {
            return std::string("no audio output device found (--render <out.wav> renders the session to a file)");
          },
          [](const UnknownAudioDevice& e) {
            return fmt::format("no audio output device '{}' (melodrome-play --list-devices names them)", e.name);
          },
          [](const UnsupportedRate& e) {
            return fmt::format("the audio device '{}' cannot play at 44100 Hz (it runs at {} Hz)", e.device, e.rate);
          },
          [](const AudioDeviceFailed& e) {
            return fmt::format("the audio device '{}' failed: {}", e.device, e.reason);
          },
          [](const AudioSystemFailed& e) { return fmt::format("the sound system cannot start: {}", e.reason); },
      },
      error);
}

namespace {

#ifndef _WIN32
// These handlers do nothing, so ALSA and JACK messages are dropped instead of printed.
extern "C" void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}
extern "C" void quiet_jack(const char*) {}
#endif

/// The sound system, started once per use and ended with it. The libraries
/// under it print to standard error on a machine without a card or server;
/// the player's messages are its own.
class SoundSystem {
 public:
  // The handlers are installed once per process. Each successful start is paired with one
  // `Pa_Terminate`, which the destructor calls unless the object was moved from or told to keep
  // running.
  static std::expected<SoundSystem, AudioError> start() {
#ifndef _WIN32
    static std::once_flag quieted;
    std::call_once(quieted, [] {
      snd_lib_error_set_handler(quiet_alsa);
      jack_set_error_function(quiet_jack);
      jack_set_info_function(quiet_jack);
    });
#endif
    if (const PaError failed = Pa_Initialize(); failed != paNoError) {
      return std::unexpected(AudioSystemFailed{Pa_GetErrorText(failed)});
    }
    return SoundSystem();
  }
  // Moving hands over `started_` and clears it in the source, so only the last owner terminates.
  SoundSystem(SoundSystem&& other) noexcept : started_(std::exchange(other.started_, false)) {}
  SoundSystem& operator=(SoundSystem&&) = delete;
  ~SoundSystem() {
    if (started_) Pa_Terminate();
  }
  /// Ends nothing when it ends.
  void keep_running() { started_ = false; }

 private:
  SoundSystem() = default;
  bool started_ = true;
};

// Collects the host API name, the device name, its default rate and whether it is the default
// output.
AudioDevice describe(PaDeviceIndex index) {
  const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
  return AudioDevice{Pa_GetHostApiInfo(info->hostApi)->name, info->name, info->defaultSampleRate,
                     index == Pa_GetDefaultOutputDevice()};
}

// Without a wanted name, the default output is used. Otherwise the first device with at least two
// output channels wins if it matches the short name or the full name.
std::expected<PaDeviceIndex, AudioError> find_device(const std::optional<std::string>& wanted) {
  if (!wanted) {
    const PaDeviceIndex index = Pa_GetDefaultOutputDevice();
    if (index == paNoDevice) return std::unexpected(NoAudioDevice{});
    return index;
  }
  for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
    if (Pa_GetDeviceInfo(i)->maxOutputChannels < 2) continue;
    const AudioDevice device = describe(i);
    if (device.name == *wanted || device.full_name() == *wanted) return i;
  }
  return std::unexpected(UnknownAudioDevice{*wanted});
}

class DeviceOutput final : public AudioOutput {
 public:
  DeviceOutput(SoundSystem system, live::FrameRing& ring) : system_(std::move(system)), ring_(ring) {}
  // `system_` is declared first, so it is destroyed after this body. The stream is therefore
  // closed before PortAudio is terminated.
  ~DeviceOutput() override {
    if (stream_ && !abandoned_) {
      Pa_AbortStream(stream_);
      Pa_CloseStream(stream_);
    }
    // Closing a stream whose server is gone can abort the program inside the
    // sound system: it is left to the end of the process.
    if (abandoned_) system_.keep_running();
  }

  std::expected<void, AudioError> open(PaDeviceIndex index, const std::optional<double>& latency_ms) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    name_ = describe(index).full_name();
    PaStreamParameters parameters{};
    parameters.device = index;
    parameters.channelCount = 2;
    parameters.sampleFormat = paFloat32;
    // A requested latency in milliseconds becomes seconds, so 20 ms gives 0.02.
    parameters.suggestedLatency = latency_ms ? *latency_ms / 1000.0 : info->defaultLowOutputLatency;
    const auto rate = static_cast<double>(song::kSampleRate);
    // The channel check comes first, so a mono device gets this message rather than a rate
    // refusal.
    if (info->maxOutputChannels < 2) return std::unexpected(AudioDeviceFailed{name_, "it has no stereo output"});
    if (Pa_IsFormatSupported(nullptr, &parameters, rate) != paFormatIsSupported) {
      return std::unexpected(UnsupportedRate{name_, info->defaultSampleRate});
    }
    // The ring is passed as user data; it is the only state the callback reaches.
    const PaError failed = Pa_OpenStream(&stream_, nullptr, &parameters, rate, paFramesPerBufferUnspecified,
                                         paClipOff | paDitherOff, &DeviceOutput::callback, &ring_);
    if (failed != paNoError) {
      // Clearing the stream keeps the destructor from closing a stream that never opened.
      stream_ = nullptr;
      return std::unexpected(AudioDeviceFailed{name_, Pa_GetErrorText(failed)});
    }
    return {};
  }

  std::expected<void, AudioError> start() override {
    if (const PaError failed = Pa_StartStream(stream_); failed != paNoError) {
      return std::unexpected(AudioDeviceFailed{name_, Pa_GetErrorText(failed)});
    }
    return {};
  }
  void stop() override {
    // Stopping is skipped when the stream is abandoned or no longer active.
    if (!abandoned_ && Pa_IsStreamActive(stream_) == 1) Pa_StopStream(stream_);
  }
  void abandon() override { abandoned_ = true; }
  double latency_seconds() const override {
    const PaStreamInfo* info = Pa_GetStreamInfo(stream_);
    // Without stream info, zero is reported.
    return info ? info->outputLatency : 0.0;
  }
  std::string name() const override { return name_; }

 private:
  static int callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags, void* ring) {
    // Output is interleaved stereo, so the callback fills 2 × frames floats. It always continues
    // the stream.
    static_cast<live::FrameRing*>(ring)->pull(std::span<float>(static_cast<float*>(output), 2 * frames));
    return paContinue;
  }

  SoundSystem system_;
  live::FrameRing& ring_;
  PaStream* stream_ = nullptr;
  std::string name_;
  bool abandoned_ = false;
};

}  // namespace

std::expected<std::vector<AudioDevice>, AudioError> list_output_devices() {
  // The sound system lives only for this call and terminates when the function returns.
  auto system = SoundSystem::start();
  if (!system) return std::unexpected(system.error());
  std::vector<AudioDevice> devices;
  for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
    if (Pa_GetDeviceInfo(i)->maxOutputChannels >= 2) devices.push_back(describe(i));
  }
  return devices;
}

std::expected<std::unique_ptr<AudioOutput>, AudioError> open_device_output(const OutputRequest& request,
                                                                           live::FrameRing& ring) {
  auto system = SoundSystem::start();
  if (!system) return std::unexpected(system.error());
  const auto index = find_device(request.device);
  if (!index) return std::unexpected(index.error());
  // The sound system moves into the output, so PortAudio stays started for as long as the output
  // lives.
  auto output = std::make_unique<DeviceOutput>(std::move(*system), ring);
  // On failure the output is destroyed here: its stream pointer is null, so only the sound system
  // is terminated.
  if (auto opened = output->open(*index, request.latency_ms); !opened) return std::unexpected(opened.error());
  return output;
}

}  // namespace melodrome::device
