#pragma once
/// The effect processor: a layer's effects, one after another, over its
/// stereo signal, block by block or over a whole buffer.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "src/song/effect.hpp"
#include "src/song/profile.hpp"

namespace melodrome::render {

/// A delay line of an echo or a reverb could not be allocated. The song
/// renderer reports it as `OutOfMemory` for the layer it was rendering.
struct EffectsOutOfMemory {
  friend bool operator==(const EffectsOutOfMemory&, const EffectsOutOfMemory&) = default;
};

using EffectParameters = std::map<std::string, float, std::less<>>;

class EffectChain {
 public:
  /// The chain of `effects` in order, each from a clean state, with room in
  /// its delay lines for a signal of `frames` frames; a longer signal (a
  /// layer a tempo change stretched) grows them while it plays. `parameters` gives the song
  /// parameters that the parameter-following filters read; a name it lacks
  /// counts as 0. `DelaySync` and `NamedReverb` are skipped: the song
  /// renderer replaces them first. The studio profile's reverb is its
  /// stereo room. Fails only when a delay line cannot be allocated.
  static std::expected<EffectChain, EffectsOutOfMemory> make(std::span<const song::Effect> effects,
                                                             std::uint32_t sample_rate,
                                                             const EffectParameters& parameters, std::size_t frames,
                                                             song::Profile profile = song::Profile::Exact);
  EffectChain(EffectChain&&) noexcept;
  EffectChain& operator=(EffectChain&&) noexcept;
  ~EffectChain();

  /// Runs the next frames (interleaved stereo) through every effect in
  /// place. Blocks of any length give the same values as one whole pass.
  /// Throws `std::bad_alloc` when a delay line cannot grow.
  void process(std::span<float> frames);

  bool empty() const;

  /// The longest a sound can stay inside the chain before it comes out
  /// again, in frames: its echoes' delays and its reverbs' pre-delays and
  /// longest paths, added up.
  std::uint64_t memory_frames() const;

  /// Whether a filter of the chain follows a song parameter.
  bool follows_parameters() const;
  /// The parameter-following filters read `parameters` again; a filter
  /// whose value changed takes the new cutoff from the next frame on.
  void follow(const EffectParameters& parameters);

 private:
  struct Effects;
  explicit EffectChain(std::unique_ptr<Effects> effects);
  std::unique_ptr<Effects> effects_;
};

/// Runs each effect of `effects`, in order, over `buffer` (interleaved stereo
/// frames) in place; the buffer's length never changes. Every effect works on
/// whole frames, leaving a trailing odd value alone, except the bit crusher,
/// which treats every value. Fails only when a delay line cannot be
/// allocated; the buffer is then untouched.
std::expected<void, EffectsOutOfMemory> apply_effects(std::span<float> buffer, std::span<const song::Effect> effects,
                                                      std::uint32_t sample_rate, const EffectParameters& parameters);

}  // namespace melodrome::render
