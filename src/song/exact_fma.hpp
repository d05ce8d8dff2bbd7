#pragma once
/// Fused multiply-add computed exactly in software: x * y + z with a single
/// rounding to nearest, ties to even, including subnormal results, signed
/// zeros, infinities and NaNs. The signal path's explicit fused
/// multiply-adds must round once on every system; a C library whose fma
/// rounds twice is replaced with these (src/song/windows/fma.cpp).

namespace melodrome::song {

float exact_fma(float x, float y, float z);
double exact_fma(double x, double y, double z);

}  // namespace melodrome::song
