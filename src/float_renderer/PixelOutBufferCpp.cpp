#include <VantorLibCpp/float_renderer/ApertureStampCpp.h>
#include <VantorLibCpp/float_renderer/PixelOutBufferCpp.h>

#include "float_renderer/FloatKernels.h"
#include "imaging/ChannelPlanes.h"
#include "imaging/Errors.h"
#include "imaging/ImageWriter.h"
#include "imaging/LinearClip.h"
#include "imaging/RasterGeometry.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace VantorLibCpp {

namespace {

using Imaging::detail::ChannelPlanes;
using Imaging::detail::LinearRaster;

constexpr std::size_t kRed = 0, kGreen = 1, kBlue = 2;

Imaging::detail::RasterGeometry CheckedGeometry(const VantorLib::Aperture& aperture,
                                                std::int32_t samplesPerLine,
                                                std::int32_t rasterHeight, std::int32_t lines) {
  constexpr const char* kOperation = "PixelOutBufferCpp";
  const auto geometry = Imaging::detail::MakeRasterGeometry(kOperation, aperture.Size(), 2,
                                                            samplesPerLine, rasterHeight, lines);
  const auto pixels = static_cast<std::uint64_t>(geometry.pixelCount);
  std::uint64_t bytes =
      ChannelPlanes<double>::BytesFor(pixels) + 2 * 4 * pixels;  // + staging, image
  bytes = Imaging::detail::SaturatingAdd(
      bytes, Imaging::detail::StampTableBytes(aperture.Size(), rasterHeight, sizeof(double)));
  Imaging::detail::CheckObjectBytes(kOperation, geometry.size, bytes);
  return geometry;
}

std::vector<ApertureStampCpp> BuildStamps(const VantorLib::Aperture& aperture,
                                          std::int32_t rasterHeight) {
  std::vector<ApertureStampCpp> stamps;
  if (rasterHeight <= 0) return stamps;
  const std::int32_t longest = 2 * rasterHeight - 1;
  stamps.reserve(static_cast<std::size_t>(longest));
  for (std::int32_t n = 1; n <= longest; ++n) stamps.emplace_back(n, aperture);
  return stamps;
}

}  // namespace

struct PixelOutBufferCpp::State {
  State(const VantorLib::Aperture& ap, Imaging::detail::RasterGeometry geometry,
        std::int32_t rasterHeight)
      : aperture(ap),
        size(geometry.size),
        raster{geometry.size.Width, geometry.pixelCount},
        staging(
            std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(geometry.pixelCount) * 4)),
        planes(static_cast<std::size_t>(geometry.pixelCount)),
        image(std::make_shared<Imaging::Bitmap>(size.Width, size.Height,
                                                Imaging::PixelFormat::Format32bppRgb)),
        stamps(BuildStamps(ap, rasterHeight)) {}

  // Paints one footprint of sw x sh weights (row pitch sw) with its top-left cell at `base`.
  void Paint(std::int64_t base, const double* weights, std::int64_t sw, std::int64_t sh, double R,
             double G, double B) {
    double* const r = planes.Plane(kRed);
    double* const g = planes.Plane(kGreen);
    double* const b = planes.Plane(kBlue);
    Imaging::detail::ForEachClippedBlock(
        raster, base, sw, sh,
        [&](std::int64_t dst, std::int64_t y, std::int64_t x0, std::int64_t length,
            std::int64_t rows) {
          const auto at = static_cast<std::size_t>(dst);
          kernels.accumulateBlock(
              r + at, g + at, b + at, raster.pitch, weights + static_cast<std::size_t>(y * sw + x0),
              static_cast<std::size_t>(length), static_cast<std::size_t>(rows), R, G, B);
        });
  }

  // n single footprints of the aperture as it is now, at base, base + 1, ..., in that order.
  void PaintFootprints(std::int64_t base, std::int64_t n, double R, double G, double B) {
    const Imaging::Size ap = aperture.Size();
    const auto copies = Imaging::detail::ClippedCopies(raster, base, n, ap.Width, ap.Height);
    for (std::int64_t k = copies.kBegin; k < copies.kEnd; ++k) {
      Paint(base + k, aperture.Data(), ap.Width, ap.Height, R, G, B);
    }
  }

  std::int64_t LinearIndex(Imaging::Point p) const {
    return std::int64_t{p.X} + std::int64_t{p.Y} * raster.pitch;
  }

  const VantorLib::Aperture& aperture;
  Imaging::Size size;
  LinearRaster raster;
  std::unique_ptr<std::uint8_t[]> staging;
  ChannelPlanes<double> planes;
  std::shared_ptr<Imaging::Bitmap> image;
  std::vector<ApertureStampCpp> stamps;  // stamps[i - 1] has i repetitions
  const detail::FloatKernels& kernels = detail::ActiveFloatKernels();
};

PixelOutBufferCpp::PixelOutBufferCpp(const VantorLib::Aperture& aperture,
                                     std::int32_t samplesPerLine, std::int32_t rasterHeight,
                                     std::int32_t lines)
    : state_(std::make_unique<State>(
          aperture, CheckedGeometry(aperture, samplesPerLine, rasterHeight, lines), rasterHeight)) {
}

PixelOutBufferCpp::PixelOutBufferCpp(PixelOutBufferCpp&&) noexcept = default;
PixelOutBufferCpp& PixelOutBufferCpp::operator=(PixelOutBufferCpp&&) noexcept = default;
PixelOutBufferCpp::~PixelOutBufferCpp() = default;

void PixelOutBufferCpp::ClearBuffers() {
  if (!state_) Imaging::detail::ThrowDisposed("PixelOutBufferCpp::ClearBuffers");
  state_->planes.Clear();
}

void PixelOutBufferCpp::AddPixel(Imaging::Point p, double R, double G, double B) {
  if (!state_) Imaging::detail::ThrowDisposed("PixelOutBufferCpp::AddPixel");
  const Imaging::Size ap = state_->aperture.Size();
  state_->Paint(state_->LinearIndex(p), state_->aperture.Data(), ap.Width, ap.Height, R, G, B);
}

void PixelOutBufferCpp::AddPixels(Imaging::Point p, std::int32_t n, double R, double G, double B) {
  if (!state_) Imaging::detail::ThrowDisposed("PixelOutBufferCpp::AddPixels");
  if (n < 0) {
    Imaging::detail::ThrowOutOfRange("PixelOutBufferCpp::AddPixels: run length ", n,
                                     " is negative");
  }
  State& s = *state_;
  if (n == 0) return;
  if (static_cast<std::size_t>(n) > s.stamps.size()) {
    s.PaintFootprints(s.LinearIndex(p), n, R, G, B);
    return;
  }
  const ApertureStampCpp& stamp = s.stamps[static_cast<std::size_t>(n) - 1];
  const Imaging::Size extent = stamp.Size();
  s.Paint(s.LinearIndex(p), stamp.Pixels(), extent.Width, extent.Height, R, G, B);
}

void PixelOutBufferCpp::BuffersToImage() {
  if (!state_) Imaging::detail::ThrowDisposed("PixelOutBufferCpp::BuffersToImage");
  State& s = *state_;
  const Imaging::detail::ScopedWriteLock lock(*s.image);
  const double* const r = s.planes.Plane(kRed);
  const double* const g = s.planes.Plane(kGreen);
  const double* const b = s.planes.Plane(kBlue);
  Imaging::detail::WritePixels(lock.Data(), s.size.Width, s.size.Height, s.staging.get(),
                               [&](std::uint8_t* dst, std::size_t first, std::size_t count) {
                                 s.kernels.convert(dst, r + first, g + first, b + first, count);
                               });
}

std::shared_ptr<Imaging::Bitmap> PixelOutBufferCpp::Image() const {
  if (!state_) Imaging::detail::ThrowDisposed("PixelOutBufferCpp::Image");
  return state_->image;
}

void PixelOutBufferCpp::Dispose() {
  if (!state_) return;
  state_->image->Dispose();
  state_.reset();
}

}  // namespace VantorLibCpp
