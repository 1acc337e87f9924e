/*
 * Paints runs of aperture footprints into 32-bit integer colour planes and converts them to a
 * bitmap. Calls on a buffer first check that it still holds its state, then forward to the raster,
 * passing their own name for its errors. A null state, left by Dispose or a move, counts as
 * disposed.
 */
#include <VantorLibCpp/fixed_renderer/PixelOutBufferCppInt.h>

#include "fixed_renderer/FixedRaster.h"
#include "support/Errors.h"

#include <memory>

namespace VantorLibCppInt {

// The buffer is its raster; the public class adds the disposal checks.
struct PixelOutBufferCppInt::State : detail::FixedRaster {
  using FixedRaster::FixedRaster;
};

// The raster keeps a reference to the aperture and reads its weights again for runs longer than
// the stamp table, so the aperture must outlive the buffer.
PixelOutBufferCppInt::PixelOutBufferCppInt(const VantorLib::Aperture& aperture,
                                           std::int32_t samplesPerLine, std::int32_t rasterHeight,
                                           std::int32_t lines)
    : state_(std::make_unique<State>(aperture, samplesPerLine, rasterHeight, lines)) {}

Imaging::Size PixelOutBufferCppInt::ImageSize(Imaging::Size aperture, std::int32_t samplesPerLine,
                                              std::int32_t rasterHeight, std::int32_t lines) {
  return detail::FixedRaster::Geometry("PixelOutBufferCppInt::ImageSize", aperture, samplesPerLine,
                                       rasterHeight, lines)
      .size;
}

// Defaulted here, where State is complete, because destroying the owned state needs its full type.
PixelOutBufferCppInt::PixelOutBufferCppInt(PixelOutBufferCppInt&&) noexcept = default;
PixelOutBufferCppInt& PixelOutBufferCppInt::operator=(PixelOutBufferCppInt&&) noexcept = default;
PixelOutBufferCppInt::~PixelOutBufferCppInt() = default;

// Also resets the accumulator bounds, so later calls are judged against empty planes when choosing
// the plain or saturating add.
void PixelOutBufferCppInt::ClearBuffers() {
  if (!state_) Vantor::detail::ThrowDisposed("PixelOutBufferCppInt::ClearBuffers");
  state_->Clear();
}

void PixelOutBufferCppInt::AddPixels(Imaging::Point p, std::int32_t n, double R, double G,
                                     double B) {
  constexpr const char* kOperation = "PixelOutBufferCppInt::AddPixels";
  if (!state_) Vantor::detail::ThrowDisposed(kOperation);
  state_->AddRun(kOperation, p, n, R, G, B);
}

void PixelOutBufferCppInt::BuffersToImage() {
  constexpr const char* kOperation = "PixelOutBufferCppInt::BuffersToImage";
  if (!state_) Vantor::detail::ThrowDisposed(kOperation);
  state_->Convert(kOperation);
}

// Shares the raster's own bitmap: Dispose also disposes it for callers still holding the pointer.
std::shared_ptr<Imaging::Bitmap> PixelOutBufferCppInt::Image() const {
  if (!state_) Vantor::detail::ThrowDisposed("PixelOutBufferCppInt::Image");
  return state_->core.image;
}

void PixelOutBufferCppInt::Dispose() {
  if (!state_) return;
  // Must come before the reset, which destroys the raster this path goes through.
  state_->core.image->Dispose();
  state_.reset();
}

}  // namespace VantorLibCppInt
