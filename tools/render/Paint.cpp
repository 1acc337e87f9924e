#include "render/Paint.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

namespace render {

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

Image ReadImage(Imaging::Bitmap& bitmap) {
  Image image{bitmap.Width(), bitmap.Height(), {}};
  auto data =
      bitmap.LockBits(Imaging::Rectangle({0, 0}, {image.width, image.height}),
                      Imaging::ImageLockMode::ReadOnly, Imaging::PixelFormat::Format32bppRgb);
  const auto rowBytes = static_cast<std::size_t>(image.width) * 4;
  image.bgrx.resize(rowBytes * static_cast<std::size_t>(image.height));
  for (std::int32_t y = 0; y < image.height; ++y) {
    const auto* row =
        static_cast<const std::uint8_t*>(data.Scan0) + static_cast<std::ptrdiff_t>(y) * data.Stride;
    std::copy_n(row, rowBytes, image.bgrx.begin() + static_cast<std::ptrdiff_t>(y * rowBytes));
  }
  bitmap.UnlockBits(data);
  return image;
}

template <class Buffer>
Painted PaintFrames(Buffer& buffer, const std::vector<Run>& runs, std::int32_t frames,
                    const char* name, bool progress) {
  std::vector<double> paint, convert;
  for (std::int32_t f = 0; f < frames; ++f) {
    if (progress) std::fprintf(stderr, "\r%s: frame %d of %d", name, f + 1, frames);
    const auto t0 = Clock::now();
    buffer.ClearBuffers();
    for (const Run& run : runs) buffer.AddPixels(run.p, run.n, run.r, run.g, run.b);
    const auto t1 = Clock::now();
    buffer.BuffersToImage();
    const auto t2 = Clock::now();
    paint.push_back(Milliseconds(t1 - t0));
    convert.push_back(Milliseconds(t2 - t1));
  }
  if (progress) std::fprintf(stderr, "\r%*s\r", 40, "");
  return {ReadImage(*buffer.Image()), Median(paint), Median(convert)};
}

[[noreturn]] void GeometryRefused(const std::exception& e) {
  throw UsageError(std::string("geometry refused: ") + e.what());
}

}  // namespace

const char* Name(Arithmetic arithmetic) {
  return arithmetic == Arithmetic::Float ? "float" : "fixed";
}

Imaging::Size ImageExtent(Arithmetic arithmetic, Imaging::Size aperture, const Raster& raster) {
  try {
    return arithmetic == Arithmetic::Float
               ? VantorLibCpp::PixelOutBufferCpp::ImageSize(aperture, raster.samples,
                                                            raster.rasterHeight, raster.lines)
               : VantorLibCppInt::PixelOutBufferCppInt::ImageSize(
                     aperture, raster.samples, raster.rasterHeight, raster.lines);
  } catch (const std::exception& e) {
    GeometryRefused(e);
  }
}

double BufferBytes(Arithmetic arithmetic, Imaging::Size aperture, Imaging::Size extent,
                   std::int32_t rasterHeight) {
  const double pixels = double(extent.Width) * extent.Height;
  const double longest = 2.0 * rasterHeight - 1;  // run lengths with a stamp: 1 .. longest
  const double stampCells =
      (longest * aperture.Width + longest * (longest + 1) / 2) * aperture.Height;
  return pixels * (arithmetic == Arithmetic::Float ? 32 : 16) + 2 * stampCells * 8;
}

Painted Paint(Arithmetic arithmetic, const VantorLib::Aperture& aperture, const Raster& raster,
              const std::vector<Run>& runs, std::int32_t frames, bool progress) {
  const char* name = Name(arithmetic);
  if (arithmetic == Arithmetic::Float) {
    std::optional<VantorLibCpp::PixelOutBufferCpp> buffer;
    try {
      buffer.emplace(aperture, raster.samples, raster.rasterHeight, raster.lines);
    } catch (const std::exception& e) {
      GeometryRefused(e);
    }
    return PaintFrames(*buffer, runs, frames, name, progress);
  }
  std::optional<VantorLibCppInt::PixelOutBufferCppInt> buffer;
  try {
    buffer.emplace(aperture, raster.samples, raster.rasterHeight, raster.lines);
  } catch (const std::exception& e) {
    GeometryRefused(e);
  }
  return PaintFrames(*buffer, runs, frames, name, progress);
}

}  // namespace render
