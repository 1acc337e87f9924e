/// \file
/// The size limit every object of this library checks before it allocates.
#pragma once

#include <cstdint>

namespace Imaging {

/// The most memory one object may ask for: a stamp's weights, a pixel output buffer's accumulators,
/// bitmap and stamp table together, or a picture's window. 4 GiB holds a floating-point buffer of
/// some 150 million pixels (28 bytes a pixel: three 8-byte accumulators and 4 bytes of bitmap; a
/// fixed-point one takes 16), far beyond any raster a decoder paints, yet keeps a corrupt or
/// hostile geometry from driving the machine out of memory. A geometry over the limit
/// fails at once with std::bad_alloc (its what() names the sizes), before anything large is
/// allocated or touched. Sizes are formed in 64 bits on every target; on a 32-bit one (armhf),
/// where one object can be at most PTRDIFF_MAX bytes (2 GiB), that is the limit, so nothing is ever
/// wrapped into a size_t.
inline constexpr std::uint64_t kMaxObjectBytes = std::uint64_t{1} << 32;

}  // namespace Imaging
