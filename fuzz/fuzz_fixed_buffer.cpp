// Fuzz target: the fixed-point buffer against the literal oracle, saturation and long runs
// included.
#include "BufferFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzBuffer<VantorLibCppInt::PixelOutBufferCppInt, oracle::FixedBuffer>(data, size, 1);
  return 0;
}
