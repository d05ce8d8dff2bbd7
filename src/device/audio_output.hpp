#pragma once
/// The sound card: a small output interface the player plays through, and
/// the device behind it, opened at 44100 Hz stereo float. The device's
/// callback only takes frames from a `live::FrameRing`.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "src/live/frame_ring.hpp"

namespace melodrome::device {

/// "no audio output device found (--render <out.wav> renders the session to a file)"
struct NoAudioDevice {};
/// "no audio output device '{}' (melodrome-play --list-devices names them)"
struct UnknownAudioDevice {
  std::string name;
};
/// "the audio device '{}' cannot play at 44100 Hz (it runs at {} Hz)"
struct UnsupportedRate {
  std::string device;
  double rate = 0.0;
};
/// "the audio device '{}' failed: {}"
struct AudioDeviceFailed {
  std::string device;
  std::string reason;
};
/// "the sound system cannot start: {}"
struct AudioSystemFailed {
  std::string reason;
};
using AudioError =
    std::variant<NoAudioDevice, UnknownAudioDevice, UnsupportedRate, AudioDeviceFailed, AudioSystemFailed>;

std::string message(const AudioError& error);

/// An output device as `--list-devices` shows it and `--device` names it.
struct AudioDevice {
  std::string host;  ///< the sound system that offers it
  std::string name;
  double rate = 0.0;  ///< the rate it runs at by default
  bool is_default = false;

  /// "<host>: <name>", which `--device` also takes.
  std::string full_name() const { return host + ": " + name; }
};

std::expected<std::vector<AudioDevice>, AudioError> list_output_devices();

/// Where the player's frames go.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  /// Starts taking frames from the ring.
  virtual std::expected<void, AudioError> start() = 0;
  /// Lets what the device holds play out, then stops taking frames.
  virtual void stop() = 0;
  /// The device stopped asking for frames on its own (its sound server went
  /// away): nothing more is asked of it, not even to stop.
  virtual void abandon() = 0;
  /// The time from a frame taken from the ring to its sound, as the device reports it.
  virtual double latency_seconds() const = 0;
  /// The device's full name.
  virtual std::string name() const = 0;
};

struct OutputRequest {
  std::optional<std::string> device;  ///< a name or full name; the default device when empty
  std::optional<double> latency_ms;   ///< the device's own low latency when empty
};

/// Opens a device for 44100 Hz stereo float, fed from `ring`, which must
/// outlive it. A device that cannot run at 44100 Hz is refused.
std::expected<std::unique_ptr<AudioOutput>, AudioError> open_device_output(const OutputRequest& request,
                                                                           live::FrameRing& ring);

}  // namespace melodrome::device
