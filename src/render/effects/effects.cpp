/*
 * Turns a layer's list of song effects into a chain of processors held behind a pointer, then runs
 * each stereo block through them in order. make builds each processor from a clean state. Filters
 * that read a song parameter are also recorded as followers by their place in the chain, and
 * follow later rereads the parameters and retunes only those filters. apply_effects builds a chain
 * sized for one buffer and processes it in a single pass.
 */
#include "src/render/effects/effects.hpp"

#include <bit>
#include <optional>
#include <string_view>
#include <variant>

#include "src/text/result.hpp"
#include "src/render/effects/bitcrusher.hpp"
#include "src/render/effects/compressor.hpp"
#include "src/render/effects/echo.hpp"
#include "src/render/effects/effect_support.hpp"
#include "src/render/effects/eq.hpp"
#include "src/render/effects/filters.hpp"
#include "src/render/effects/reverb.hpp"
#include "src/render/effects/tremolo.hpp"

namespace melodrome::render {
namespace {

using text::fail;

/// A song parameter's value; one the song does not declare counts as 0.
float parameter_value(const EffectParameters& parameters, std::string_view name) {
  // Heterogeneous lookup through std::less<> lets a string_view find a std::string key without
  // building one.
  const auto found = parameters.find(name);
  return found == parameters.end() ? 0.0f : found->second;
}

using Processor = std::variant<LowpassEffect, HighpassEffect, EchoEffect, TremoloEffect, BitcrusherEffect,
                               CompressorEffect, EqEffect, ReverbEffect, StudioReverbEffect>;

/// A filter of the chain that follows a parameter, and the value it last read.
struct Follower {
  // Position in processors of the filter this entry retunes.
  std::size_t index;
  float max_cutoff_hz;
  float min_cutoff_hz;
  std::string param;
  // The parameter value the filter's current cutoff was computed from.
  float value;
};

}  // namespace

// Defined here so the header never names the processor types; sample_rate is kept for follow to
// recompute filter coefficients.
struct EffectChain::Effects {
  std::vector<Processor> processors;
  std::vector<Follower> followers;
  float sample_rate = 0.0f;
};

EffectChain::EffectChain(std::unique_ptr<Effects> effects) : effects_(std::move(effects)) {}
EffectChain::EffectChain(EffectChain&&) noexcept = default;
EffectChain& EffectChain::operator=(EffectChain&&) noexcept = default;
EffectChain::~EffectChain() = default;

std::expected<EffectChain, EffectsOutOfMemory> EffectChain::make(std::span<const song::Effect> effects,
                                                                 std::uint32_t sample_rate,
                                                                 const EffectParameters& parameters, std::size_t frames,
                                                                 song::Profile profile) {
  const float sr = static_cast<float>(sample_rate);
  auto chain = std::make_unique<Effects>();
  chain->sample_rate = sr;
  chain->processors.reserve(effects.size());
  for (const song::Effect& effect : effects) {
    // The visitor cannot return from make, so add records an allocation failure here and the loop
    // checks it after the visit.
    std::optional<EffectsOutOfMemory> failed;
    auto add = [&](auto made) {
      if (made) {
        chain->processors.emplace_back(std::move(*made));
      } else {
        failed = made.error();
      }
    };
    std::visit(
        text::Overloaded{
            [&](const song::Lowpass& e) { chain->processors.emplace_back(LowpassEffect(e.cutoff_hz, sr)); },
            [&](const song::Highpass& e) { chain->processors.emplace_back(HighpassEffect(e.cutoff_hz, sr)); },
            [&](const song::LowpassParam& e) {
              const float v = parameter_value(parameters, e.param);
              // Index taken before the emplace below, so it names the filter about to be added.
              chain->followers.push_back({chain->processors.size(), e.max_cutoff_hz, e.min_cutoff_hz, e.param, v});
              // Example: max 8000, min 200, value 0.5 gives 8000 + (200 − 8000) · 0.5 = 4100 Hz.
              chain->processors.emplace_back(LowpassEffect(parameter_cutoff(e.max_cutoff_hz, e.min_cutoff_hz, v), sr));
            },
            [&](const song::HighpassParam& e) {
              const float v = parameter_value(parameters, e.param);
              chain->followers.push_back({chain->processors.size(), e.max_cutoff_hz, e.min_cutoff_hz, e.param, v});
              chain->processors.emplace_back(HighpassEffect(parameter_cutoff(e.max_cutoff_hz, e.min_cutoff_hz, v), sr));
            },
            [&](const song::Echo& e) { add(EchoEffect::make(e, sr, frames)); },
            [&](const song::Tremolo& e) { chain->processors.emplace_back(TremoloEffect(e, sr)); },
            [&](const song::Bitcrusher& e) { chain->processors.emplace_back(BitcrusherEffect(e)); },
            [&](const song::Compressor& e) { chain->processors.emplace_back(CompressorEffect(e, sr)); },
            [&](const song::Eq& e) { chain->processors.emplace_back(EqEffect(e, sr)); },
            [&](const song::Reverb& e) {
              // Only the studio profile gets the eight-line stereo room; every other profile uses
              // the four-line reverb.
              if (profile == song::Profile::Studio) {
                add(StudioReverbEffect::make(e, sr, frames));
              } else {
                add(ReverbEffect::make(e, sr, frames));
              }
            },
            // The song renderer turns these into an echo and a reverb first.
            [](const song::DelaySync&) {},
            [](const song::NamedReverb&) {},
        },
        effect);
    // Stops at the first failing effect; the partly built chain is freed with its unique_ptr.
    if (failed) return fail(*failed);
  }
  return EffectChain(std::move(chain));
}

void EffectChain::process(std::span<float> frames) {
  for (Processor& processor : effects_->processors) {
    // Every processor runs over the whole block before the next starts, so each sees the previous
    // one's output.
    std::visit([frames](auto& p) { p.process(frames); }, processor);
  }
}

bool EffectChain::empty() const { return effects_->processors.empty(); }

std::uint64_t EffectChain::memory_frames() const {
  std::uint64_t frames = 0;
  for (const Processor& processor : effects_->processors) {
    std::visit(
        [&frames](const auto& p) {
          // Only processors with memory_frames, the echo and both reverbs, add to the total; the
          // others add nothing.
          if constexpr (requires { p.memory_frames(); }) frames += p.memory_frames();
        },
        processor);
  }
  return frames;
}

bool EffectChain::follows_parameters() const { return !effects_->followers.empty(); }

void EffectChain::follow(const EffectParameters& parameters) {
  for (Follower& follower : effects_->followers) {
    const float v = parameter_value(parameters, follower.param);
    // Compared bit for bit: a NaN that stays NaN is no change.
    if (std::bit_cast<std::uint32_t>(v) == std::bit_cast<std::uint32_t>(follower.value)) continue;
    follower.value = v;
    const float cutoff = parameter_cutoff(follower.max_cutoff_hz, follower.min_cutoff_hz, v);
    // Followers only index filters, so the catch-all branch never runs but keeps the visit
    // complete.
    std::visit(text::Overloaded{[&](LowpassEffect& e) { e.set_cutoff(cutoff, effects_->sample_rate); },
                                [&](HighpassEffect& e) { e.set_cutoff(cutoff, effects_->sample_rate); }, [](auto&) {}},
               effects_->processors[follower.index]);
  }
}

std::expected<void, EffectsOutOfMemory> apply_effects(std::span<float> buffer, std::span<const song::Effect> effects,
                                                      std::uint32_t sample_rate, const EffectParameters& parameters) {
  // Sized to the buffer's frame count, so the single pass needs no new delay-line allocation; the
  // profile defaults to Exact.
  auto chain = EffectChain::make(effects, sample_rate, parameters, frame_count(buffer));
  if (!chain) return fail(chain.error());
  chain->process(buffer);
  return {};
}

}  // namespace melodrome::render
