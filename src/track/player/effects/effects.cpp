/*
 * Runs a layer's effect chain in list order over one buffer, so each effect processes the output
 * of the one before it. std::visit sends each effect to its processor. The parameter filters first
 * turn a song parameter into a cutoff. Only echo and reverb can fail, and the first failure ends
 * the chain.
 */
#include "src/track/player/effects/effects.hpp"

#include <string_view>

#include "sections/result.hpp"
#include "src/track/player/effects/bitcrusher.hpp"
#include "src/track/player/effects/compressor.hpp"
#include "src/track/player/effects/echo.hpp"
#include "src/track/player/effects/eq.hpp"
#include "src/track/player/effects/filters.hpp"
#include "src/track/player/effects/reverb.hpp"
#include "src/track/player/effects/tremolo.hpp"

namespace melodrome::player {
namespace {

using Parameters = std::map<std::string, float, std::less<>>;

/// A song parameter's value; one the song does not declare counts as 0.
float parameter_value(const Parameters& parameters, std::string_view name) {
  // find takes the string_view directly because the map's comparator std::less<> is transparent,
  // so no std::string is built for the lookup.
  const auto found = parameters.find(name);
  return found == parameters.end() ? 0.0f : found->second;
}

}  // namespace

std::expected<void, EffectsOutOfMemory> apply_effects(std::span<float> buffer,
                                                      std::span<const song::Effect> effects,
                                                      std::uint32_t sample_rate, const Parameters& parameters) {
  // The sample rate is converted to float once for every processor.
  const float sr = static_cast<float>(sample_rate);
  using Result = std::expected<void, EffectsOutOfMemory>;
  for (const song::Effect& effect : effects) {
    Result done = std::visit(
        sections::Overloaded{
            [&](const song::Lowpass& e) -> Result {
              apply_lowpass(buffer, e.cutoff_hz, sr);
              return {};
            },
            [&](const song::Highpass& e) -> Result {
              apply_highpass(buffer, e.cutoff_hz, sr);
              return {};
            },
            [&](const song::LowpassParam& e) -> Result {
              // For example, value 0.25 with max 8000 Hz and min 400 Hz gives 8000 + (400 − 8000)
              // · 0.25 = 6100 Hz. Values outside 0..1 carry the line past either end.
              const float v = parameter_value(parameters, e.param);
              apply_lowpass(buffer, parameter_cutoff(e.max_cutoff_hz, e.min_cutoff_hz, v), sr);
              return {};
            },
            [&](const song::HighpassParam& e) -> Result {
              const float v = parameter_value(parameters, e.param);
              apply_highpass(buffer, parameter_cutoff(e.max_cutoff_hz, e.min_cutoff_hz, v), sr);
              return {};
            },
            [&](const song::Echo& e) -> Result { return apply_echo(buffer, e, sr); },
            [&](const song::Tremolo& e) -> Result {
              apply_tremolo(buffer, e, sr);
              return {};
            },
            [&](const song::Bitcrusher& e) -> Result {
              apply_bitcrusher(buffer, e);
              return {};
            },
            [&](const song::Compressor& e) -> Result {
              apply_compressor(buffer, e, sr);
              return {};
            },
            [&](const song::Eq& e) -> Result {
              apply_eq(buffer, e, sr);
              return {};
            },
            [&](const song::Reverb& e) -> Result { return apply_reverb(buffer, e, sr); },
            // The song renderer turns these into an echo and a reverb first.
            [](const song::DelaySync&) -> Result { return {}; },
            [](const song::NamedReverb&) -> Result { return {}; },
        },
        effect);
    // A failed allocation is returned at once. The effects after it are not run, and the buffer is
    // left partly processed.
    if (!done) return done;
  }
  return {};
}

}  // namespace melodrome::player
