// Checked buffer geometry, shared by both pixel output buffers.
#pragma once

#include <VantorLibCpp/imaging/Geometry.h>
#include <VantorLibCpp/imaging/Limits.h>

#include "support/CheckedMath.h"
#include "support/Errors.h"

#include <cstdint>

namespace Vantor::detail {

struct RasterGeometry {
  Imaging::Size size;
  std::int64_t pixelCount;
};

// Width = margin x apW + samplesPerLine x rasterHeight, Height = margin x apH + lines x
// rasterHeight, formed in 64 bits. Checked in this order: no extent or count is negative
// (std::invalid_argument naming it; 0 is a count like any other), each extent fits 32 bits
// (std::bad_alloc), both are positive (std::invalid_argument, the bitmap's error), and their
// product, the pixel count, fits 32 bits (std::bad_alloc).
inline RasterGeometry MakeRasterGeometry(const char* operation, Imaging::Size aperture, int margin,
                                         std::int32_t samplesPerLine, std::int32_t rasterHeight,
                                         std::int32_t lines) {
  if (aperture.Width < 0 || aperture.Height < 0) {
    ThrowInvalidArgument(operation, ": aperture extent ", aperture.Width, " x ", aperture.Height,
                         " is negative");
  }
  const auto requireCount = [&](const char* name, std::int32_t count) {
    if (count < 0) ThrowInvalidArgument(operation, ": ", name, " ", count, " is negative");
  };
  requireCount("samplesPerLine", samplesPerLine);
  requireCount("rasterHeight", rasterHeight);
  requireCount("lines", lines);
  const std::int64_t width =
      std::int64_t{margin} * aperture.Width + std::int64_t{samplesPerLine} * rasterHeight;
  const std::int64_t height =
      std::int64_t{margin} * aperture.Height + std::int64_t{lines} * rasterHeight;
  if (!FitsInt32(width) || !FitsInt32(height)) {
    ThrowSizeLimit(operation, ": extent ", width, " x ", height, " does not fit 32 bits");
  }
  if (width <= 0 || height <= 0) {
    ThrowInvalidArgument(operation, ": image extent ", width, " x ", height,
                         " is not positive (samplesPerLine ", samplesPerLine, ", rasterHeight ",
                         rasterHeight, ", lines ", lines, ")");
  }
  const std::int64_t pixelCount = width * height;
  if (pixelCount > kInt32Max) {
    ThrowSizeLimit(operation, ": pixel count ", pixelCount, " (", width, " x ", height,
                   ") is over 2147483647");
  }
  return {Imaging::Size{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)},
          pixelCount};
}

inline void CheckObjectBytes(const char* operation, Imaging::Size size, std::uint64_t bytes) {
  const std::uint64_t limit = ObjectLimitHere(Imaging::kMaxObjectBytes);
  if (bytes > limit) {
    ThrowSizeLimit(operation, ": a ", size.Width, " x ", size.Height, " buffer would need ", bytes,
                   " bytes, over the limit of ", limit);
  }
}

}  // namespace Vantor::detail
