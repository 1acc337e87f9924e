// Fuzz target: the floating-point buffer against the literal oracle.
#include "BufferFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzBuffer<VantorLibCpp::PixelOutBufferCpp, oracle::FloatBuffer>(data, size, 2);
  return 0;
}
