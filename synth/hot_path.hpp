#pragma once
/// MELODROME_HOT_PATH marks the few functions that run once per frame and
/// oscillator. On x86-64 with an ELF loader they are built twice, for any
/// processor and for those with AVX2 and FMA, and the faster one is chosen
/// when the program starts; elsewhere the mark does nothing. The second build
/// runs each fused multiply-add as one instruction instead of a library call.
/// Both give the same bits: a fused multiply-add is exactly rounded however
/// it is computed, the build never fuses or reorders anything on its own
/// (-ffp-contract=off), and wider registers only run independent frames side
/// by side, each through the same operations in the same order.

#if defined(__x86_64__) && defined(__ELF__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define MELODROME_HOT_PATH __attribute__((target_clones("default", "arch=x86-64-v3")))
#endif
#endif

#ifndef MELODROME_HOT_PATH
#define MELODROME_HOT_PATH
#endif
