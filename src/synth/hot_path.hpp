#pragma once
/// MELODROME_HOT_PATH marks the few functions that run once per frame and
/// oscillator. On x86-64 with an ELF loader they are built three times, for
/// any processor, for those with AVX2 and FMA and for those with AVX-512, and
/// the one the processor can run best is chosen when the program starts;
/// elsewhere, or when MELODROME_NO_CLONES is defined (to test one build on
/// its own), the mark does nothing. The later builds run each fused
/// multiply-add as one instruction instead of a library call and work on
/// more frames per instruction.
/// All give the same bits: a fused multiply-add is exactly rounded however
/// it is computed, the build never fuses or reorders anything on its own
/// (-ffp-contract=off), and wider registers only run independent frames side
/// by side, each through the same operations in the same order.

#if defined(__x86_64__) && defined(__ELF__) && defined(__has_attribute) && !defined(MELODROME_NO_CLONES)
#if __has_attribute(target_clones)
#define MELODROME_HOT_PATH __attribute__((target_clones("default", "arch=x86-64-v3", "arch=x86-64-v4")))
#endif
#endif

#ifndef MELODROME_HOT_PATH
#define MELODROME_HOT_PATH
#endif

/// The mark for a declaration in a header, of a function marked where it is
/// defined. clang wants the mark on every declaration before a call; g++
/// makes a chooser in every file that sees it, which can reach the builds
/// only from the defining file, so for g++ the header leaves it out.
#if defined(__clang__)
#define MELODROME_HOT_PATH_DECLARATION MELODROME_HOT_PATH
#else
#define MELODROME_HOT_PATH_DECLARATION
#endif
