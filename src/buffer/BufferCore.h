// What both pixel output buffers hold alike: the checked geometry, the staging area, the three
// accumulator planes and the image, and the conversion from the one into the other.
#pragma once

#include <VantorLibCpp/imaging/Bitmap.h>
#include <VantorLibCpp/imaging/Geometry.h>

#include "buffer/ChannelPlanes.h"
#include "buffer/ImageWriter.h"
#include "buffer/LinearClip.h"
#include "buffer/RasterGeometry.h"
#include "buffer/StampTable.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Vantor::detail {

template <class T>
class BufferCore {
 public:
  static constexpr std::size_t kRed = 0, kGreen = 1, kBlue = 2;

  // The buffer's geometry (margin apertures added to each extent), after checking that it and
  // everything the buffer will allocate (accumulators, staging area, image, and a stamp table of
  // `stampCellBytes` a cell) fit the limits. Throws before anything is allocated.
  static RasterGeometry CheckedGeometry(const char* operation, Imaging::Size aperture, int margin,
                                        std::int32_t samplesPerLine, std::int32_t rasterHeight,
                                        std::int32_t lines, std::uint64_t stampCellBytes) {
    const RasterGeometry geometry =
        MakeRasterGeometry(operation, aperture, margin, samplesPerLine, rasterHeight, lines);
    const auto pixels = static_cast<std::uint64_t>(geometry.pixelCount);
    const std::uint64_t bytes = SaturatingAdd(
        ChannelPlanes<T>::BytesFor(pixels) + 2 * 4 * pixels,  // + staging area and image
        StampTableBytes(aperture, rasterHeight, stampCellBytes));
    CheckObjectBytes(operation, geometry.size, bytes);
    return geometry;
  }

  explicit BufferCore(RasterGeometry geometry)
      : size(geometry.size),
        raster{geometry.size.Width, geometry.pixelCount},
        staging(
            std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(geometry.pixelCount) * 4)),
        planes(static_cast<std::size_t>(geometry.pixelCount)),
        image(std::make_shared<Imaging::Bitmap>(size.Width, size.Height,
                                                Imaging::PixelFormat::Format32bppRgb)) {}

  std::int64_t LinearIndex(Imaging::Point p) const {
    return std::int64_t{p.X} + std::int64_t{p.Y} * raster.pitch;
  }

  // Converts every pixel into the image with convert(dst, r, g, b, count), a kernel's conversion.
  template <class Convert>
  void WriteImage(Convert convert) {
    const ScopedWriteLock lock(*image);
    const T* const r = planes.Plane(kRed);
    const T* const g = planes.Plane(kGreen);
    const T* const b = planes.Plane(kBlue);
    WritePixels(lock.Data(), size.Width, size.Height, staging.get(),
                [&](std::uint8_t* dst, std::size_t first, std::size_t count) {
                  convert(dst, r + first, g + first, b + first, count);
                });
  }

  Imaging::Size size;
  LinearRaster raster;
  std::unique_ptr<std::uint8_t[]> staging;  // for an image whose rows are not tightly packed
  ChannelPlanes<T> planes;
  std::shared_ptr<Imaging::Bitmap> image;
};

}  // namespace Vantor::detail
