// Writing a converted pixel as one 32-bit word: blue | green << 8 | red << 16, with the fourth
// byte carried over from what was there. Word stores vectorise where four byte stores a pixel do
// not. Internal linkage only, for the kernel sources (see FloatKernelsImpl.h).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

inline void StorePixel(std::uint8_t* pixel, std::uint32_t blue, std::uint32_t green,
                       std::uint32_t red) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t word;
    std::memcpy(&word, pixel, 4);
    word = (word & 0xFF000000u) | blue | (green << 8) | (red << 16);
    std::memcpy(pixel, &word, 4);
  } else {
    pixel[0] = static_cast<std::uint8_t>(blue);
    pixel[1] = static_cast<std::uint8_t>(green);
    pixel[2] = static_cast<std::uint8_t>(red);
  }
}

}  // namespace
