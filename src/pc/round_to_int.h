#pragma once
// Samples to whole numbers: to the nearest integer, ties to even, as lrint
// does in the default rounding mode; one instruction where the processor
// has it, where lrint is a library call.

#include <cmath>

#if defined(__SSE2__) || defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace pc {

inline int roundToInt(float x) {
#if defined(__SSE2__) || defined(__x86_64__)
  return _mm_cvtss_si32(_mm_set_ss(x));
#else
  return static_cast<int>(std::lrint(x));
#endif
}

inline int roundToInt(double x) {
#if defined(__SSE2__) || defined(__x86_64__)
  return _mm_cvtsd_si32(_mm_set_sd(x));
#else
  return static_cast<int>(std::lrint(x));
#endif
}

}  // namespace pc
