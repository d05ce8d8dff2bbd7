/*
 * Builds tunings and maps pitches to Hz: a cached twelve-step default, equal divisions of the
 * octave, normalisation of a parsed ratio list, and a conversion that splits a pitch into whole
 * periods, a step and a fraction between steps.
 */
#include "src/song/tuning.hpp"

#include <algorithm>
#include <cmath>

#include "src/song/float_math.hpp"
#include "src/song/saturating.hpp"

namespace melodrome::song {

const Tuning& default_tuning() {
  static const Tuning kDefault = [] {
    Tuning tuning;
    for (int k = 0; k < 12; ++k) tuning.ratios.push_back(math::exp2_ratio(k, 12));
    return tuning;
  }();
  return kDefault;
}

Tuning equal_tuning(std::uint32_t steps) {
  // Zero steps becomes one step, the single ratio 2^0 = 1, so the list is never empty.
  const std::uint32_t m = std::max<std::uint32_t>(steps, 1);
  Tuning tuning;
  tuning.ratios.reserve(m);
  for (std::uint32_t i = 0; i < m; ++i) {
    tuning.ratios.push_back(math::exp2(static_cast<float>(i) / static_cast<float>(m)));
  }
  return tuning;
}

void normalise(Tuning& tuning) {
  if (tuning.ratios.empty()) {
    tuning.ratios.push_back(1.0f);
    return;
  }
  const float first = tuning.ratios.front();
  // Dividing by 0 is avoided, and dividing by 1 would change nothing.
  if (first == 0.0f || first == 1.0f) return;
  for (float& ratio : tuning.ratios) ratio = ratio / first;
}

float pitch_to_frequency_in(const Tuning& tuning, float pitch, float root) {
  const std::size_t count = tuning.ratios.size();
  const float n = count == 0 ? 1.0f : static_cast<float>(count);
  // With 12 steps, pitch 14.5 gives octave 1, r 2.5, step 2 and frac 0.5; an empty list counts as
  // one step.
  const float octave = std::floor(pitch / n);
  const float r = pitch - octave * n;
  const float step = std::floor(r);
  const float frac = r - step;
  const std::uint64_t i = saturating_u64(step);
  const float ratio = i < count ? tuning.ratios[i] : 1.0f;
  float f = math::pow(tuning.period, octave) * ratio;
  if (frac != 0.0f) {
    const float next = (count > 0 && i < count - 1)
                           ? tuning.ratios[i + 1]
                           : tuning.period * (count > 0 ? tuning.ratios.front() : 1.0f);
    f = f * math::pow(next / ratio, frac);
  }
  return root * f;
}

}  // namespace melodrome::song
