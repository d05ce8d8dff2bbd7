#pragma once
/// The periodic evaluation of a drawn wave's points, which builds the wave
/// table its harmonics and modulations read.

#include <cstddef>
#include <span>
#include <vector>

#include "src/song/curve.hpp"

namespace melodrome::synth {

/// The wave at phase `x` in [0, 1). Between two consecutive points a and b
/// with a.x <= x < b.x: a.y + (b.y - a.y) * shape(a.curve, u) in one fused
/// multiply-add. Before the first point and from the last one on, the segment
/// wraps from the last point to the first one a cycle later, so the cycle
/// joins up. No points gives 0.
float sample_wave_at(std::span<const song::WavePoint> points, float x);

/// A table of `n` entries, entry i at phase i/n (a float division). No points
/// gives an empty table (a silent wave); one point n copies of its y.
std::vector<float> sample_wave(std::span<const song::WavePoint> points, std::size_t n);

}  // namespace melodrome::synth
