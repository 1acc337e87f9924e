#include <VantorLibCpp/float_renderer/ApertureStampCpp.h>
#include <VantorLibCpp/float_renderer/PixelOutBufferCpp.h>

#include "buffer/BufferCore.h"
#include "buffer/LinearClip.h"
#include "buffer/RunContract.h"
#include "buffer/StampTable.h"
#include "float_renderer/FloatKernels.h"
#include "support/Errors.h"

#include <cstddef>
#include <vector>

namespace VantorLibCpp {

namespace {
using Core = Vantor::detail::BufferCore<double>;
constexpr const char* kName = "PixelOutBufferCpp";
}  // namespace

struct PixelOutBufferCpp::State {
  State(const VantorLib::Aperture& ap, std::int32_t samplesPerLine, std::int32_t rasterHeight,
        std::int32_t lines)
      : aperture(ap),
        core(Core::CheckedGeometry(kName, ap.Size(), 2, samplesPerLine, rasterHeight, lines,
                                   sizeof(double))),
        stamps(Vantor::detail::BuildStampTable<ApertureStampCpp>(ap, rasterHeight)) {}

  // Paints one footprint of sw x sh weights (row pitch sw) with its top-left cell at `base`.
  void Paint(std::int64_t base, const double* weights, std::int64_t sw, std::int64_t sh, double R,
             double G, double B) {
    double* const r = core.planes.Plane(Core::kRed);
    double* const g = core.planes.Plane(Core::kGreen);
    double* const b = core.planes.Plane(Core::kBlue);
    Vantor::detail::ForEachClippedBlock(core.raster, base, sw, sh,
                                        [&](std::int64_t dst, std::int64_t y, std::int64_t x0,
                                            std::int64_t length, std::int64_t rows) {
                                          const auto at = static_cast<std::size_t>(dst);
                                          kernels.accumulateBlock(
                                              r + at, g + at, b + at, core.raster.pitch,
                                              weights + static_cast<std::size_t>(y * sw + x0),
                                              static_cast<std::size_t>(length),
                                              static_cast<std::size_t>(rows), R, G, B);
                                        });
  }

  // n single footprints of the aperture as it is now, at base, base + 1, ..., in that order.
  void PaintFootprints(std::int64_t base, std::int64_t n, double R, double G, double B) {
    const Imaging::Size ap = aperture.Size();
    const auto copies = Vantor::detail::ClippedCopies(core.raster, base, n, ap.Width, ap.Height);
    for (std::int64_t k = copies.kBegin; k < copies.kEnd; ++k) {
      Paint(base + k, aperture.Data(), ap.Width, ap.Height, R, G, B);
    }
  }

  const VantorLib::Aperture& aperture;
  Core core;
  std::vector<ApertureStampCpp> stamps;  // stamps[i - 1] has i repetitions
  const detail::FloatKernels& kernels = detail::ActiveFloatKernels();
};

PixelOutBufferCpp::PixelOutBufferCpp(const VantorLib::Aperture& aperture,
                                     std::int32_t samplesPerLine, std::int32_t rasterHeight,
                                     std::int32_t lines)
    : state_(std::make_unique<State>(aperture, samplesPerLine, rasterHeight, lines)) {}

PixelOutBufferCpp::PixelOutBufferCpp(PixelOutBufferCpp&&) noexcept = default;
PixelOutBufferCpp& PixelOutBufferCpp::operator=(PixelOutBufferCpp&&) noexcept = default;
PixelOutBufferCpp::~PixelOutBufferCpp() = default;

void PixelOutBufferCpp::ClearBuffers() {
  if (!state_) Vantor::detail::ThrowDisposed("PixelOutBufferCpp::ClearBuffers");
  state_->core.planes.Clear();
}

void PixelOutBufferCpp::AddPixel(Imaging::Point p, double R, double G, double B) {
  if (!state_) Vantor::detail::ThrowDisposed("PixelOutBufferCpp::AddPixel");
  State& s = *state_;
  const Imaging::Size ap = s.aperture.Size();
  s.Paint(s.core.LinearIndex(p), s.aperture.Data(), ap.Width, ap.Height, R, G, B);
}

void PixelOutBufferCpp::AddPixels(Imaging::Point p, std::int32_t n, double R, double G, double B) {
  constexpr const char* kOperation = "PixelOutBufferCpp::AddPixels";
  if (!state_) Vantor::detail::ThrowDisposed(kOperation);
  State& s = *state_;
  using Vantor::detail::RunPath;
  const RunPath path = Vantor::detail::ChooseRunPath(kOperation, n, s.stamps.size());
  if (path == RunPath::Nothing) return;
  if (path == RunPath::Footprints) {
    s.PaintFootprints(s.core.LinearIndex(p), n, R, G, B);
    return;
  }
  const ApertureStampCpp& stamp = s.stamps[static_cast<std::size_t>(n) - 1];
  const Imaging::Size extent = stamp.Size();
  s.Paint(s.core.LinearIndex(p), stamp.Pixels(), extent.Width, extent.Height, R, G, B);
}

void PixelOutBufferCpp::BuffersToImage() {
  if (!state_) Vantor::detail::ThrowDisposed("PixelOutBufferCpp::BuffersToImage");
  state_->core.WriteImage(state_->kernels.convert);
}

std::shared_ptr<Imaging::Bitmap> PixelOutBufferCpp::Image() const {
  if (!state_) Vantor::detail::ThrowDisposed("PixelOutBufferCpp::Image");
  return state_->core.image;
}

void PixelOutBufferCpp::Dispose() {
  if (!state_) return;
  state_->core.image->Dispose();
  state_.reset();
}

}  // namespace VantorLibCpp
