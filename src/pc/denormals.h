// Float work on the sound side runs with denormal numbers flushed to zero.
// Filter states decaying towards silence otherwise spend their last
// stretch as denormals, each operation on which costs the processor many
// times a normal one, for values far below the last bit of any sample.
#pragma once
#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace pc {

// Sets flush-to-zero and denormals-are-zero for its lifetime on this
// thread, and puts back what was there.
class FlushDenormals {
 public:
#if defined(__SSE__) || defined(__x86_64__)
  FlushDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero); }
  ~FlushDenormals() { _mm_setcsr(saved_); }

 private:
  static constexpr unsigned kFlushToZero = 0x8000, kDenormalsAreZero = 0x0040;
  unsigned saved_;
#else
  // Nothing to set where the processor has no such mode (wasm keeps
  // denormals); user-provided, so that a guard object counts as used.
  FlushDenormals() {}
  ~FlushDenormals() {}
#endif
  FlushDenormals(const FlushDenormals&) = delete;
  FlushDenormals& operator=(const FlushDenormals&) = delete;
};

}  // namespace pc
