#pragma once
/// The single-precision functions of the signal path, correctly rounded:
/// each returns the exact mathematical value rounded to the nearest float,
/// ties to even. A C library's float functions are off by one in the last
/// place for some arguments, differently on each system and even on each
/// processor, and feedback in a song carries such a bit into audible sample
/// differences; with these, a render has the same bytes everywhere.
///
/// Each evaluates in double precision, keeps the result when its error
/// bound cannot change the rounding, and otherwise evaluates again in
/// double-double arithmetic (about 100 bits). Only IEEE operations and an
/// exactly fused multiply-add are used, so every system computes the same.
/// Special values (NaN, infinities, signed zeros) follow the C library's
/// rules for the same function.

namespace melodrome::song::math {

float sin(float x);
float cos(float x);
float exp(float x);
/// 2 to the power x (per-frame pitch factors are 2^(s/12)): the double
/// evaluation reads a table of 2^(j/64) and a short series.
float exp2(float x);
/// exp2 with the double evaluation by the series alone, as before the table:
/// the same results, slower; what tests hold exp2 against.
float exp2_by_series(float x);
float pow(float x, float y);
/// ln(1 + x).
float log1p(float x);
/// 2 to the power numerator / denominator (the fraction taken exactly), for
/// |numerator / denominator| <= 100 and a nonzero denominator.
float exp2_ratio(int numerator, int denominator);
float tanh(float x);

}  // namespace melodrome::song::math
