#pragma once
/// Tunings: which frequency each pitch number stands for. Pitches count steps
/// of a tuning from a root frequency; beyond one period the list of step
/// ratios repeats, each period multiplying by the period ratio.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "src/song/renames.hpp"

namespace melodrome::song {

struct Tuning {
  /// The ratio of each step of one period, in written order. A parsed tuning
  /// has at least one, and its first is 1 unless the first written was 0 or 1.
  std::vector<float> ratios;
  float period = 2.0f;  ///< the ratio of one period

  friend bool operator==(const Tuning&, const Tuning&) = default;
};

/// A tuning names no other entry, so an aliased import changes nothing in it.
inline void rename_references(Tuning&, const Renames&) {}

/// The fallback when a layer names no tuning or an unknown one: twelve-step
/// equal temperament, 2^(k/12) for k = 0..11 rounded to float, period 2.
const Tuning& default_tuning();

/// The equal division of the octave into max(steps, 1) steps: 2^(i/m) with
/// i/m and the power computed in single precision, period 2.
Tuning equal_tuning(std::uint32_t steps);

/// What a tuning block ends with: no ratios become the single ratio 1;
/// otherwise, when the first ratio is neither 0 nor 1, every ratio is divided
/// by it so that the list is relative to its first step. Nothing is sorted.
void normalise(Tuning& tuning);

/// The frequency in Hz of `pitch` steps above `root`, in single precision.
/// Fractional pitches move geometrically towards the next step (past the last
/// step, towards the next period's first). Never fails; NaN in, NaN out.
float pitch_to_frequency_in(const Tuning& tuning, float pitch, float root);

}  // namespace melodrome::song
