/*
 * Gives a floating-point paint buffer its public face: the methods that need a live buffer first
 * check that state_ is set, then hand the call to the raster behind it. Painting adds into the
 * raster's planes, and BuffersToImage turns them into the bitmap that Image returns. state_
 * becomes null through Dispose or a move, and both cases raise the same disposed error.
 */
#include <VantorLibCpp/float_renderer/PixelOutBufferCpp.h>

#include "float_renderer/FloatRaster.h"
#include "support/Errors.h"

#include <memory>

namespace VantorLibCpp {

// The buffer is its raster; the public class adds the disposal checks.
struct PixelOutBufferCpp::State : detail::FloatRaster {
  using FloatRaster::FloatRaster;
};

// The raster keeps a reference to the aperture, so the aperture must outlive this buffer. AddPixel
// reads it afresh on each call, while the run stamps are built here.
PixelOutBufferCpp::PixelOutBufferCpp(const VantorLib::Aperture& aperture,
                                     std::int32_t samplesPerLine, std::int32_t rasterHeight,
                                     std::int32_t lines)
    : state_(std::make_unique<State>(aperture, samplesPerLine, rasterHeight, lines)) {}

// Needs no buffer: it runs the geometry check that the constructor runs, so arguments refused
// there throw here too.
Imaging::Size PixelOutBufferCpp::ImageSize(Imaging::Size aperture, std::int32_t samplesPerLine,
                                           std::int32_t rasterHeight, std::int32_t lines) {
  return detail::FloatRaster::Geometry("PixelOutBufferCpp::ImageSize", aperture, samplesPerLine,
                                       rasterHeight, lines)
      .size;
}

PixelOutBufferCpp::PixelOutBufferCpp(PixelOutBufferCpp&&) noexcept = default;
PixelOutBufferCpp& PixelOutBufferCpp::operator=(PixelOutBufferCpp&&) noexcept = default;
PixelOutBufferCpp::~PixelOutBufferCpp() = default;

void PixelOutBufferCpp::ClearBuffers() {
  if (!state_) Vantor::detail::ThrowDisposed("PixelOutBufferCpp::ClearBuffers");
  state_->Clear();
}

void PixelOutBufferCpp::AddPixel(Imaging::Point p, double R, double G, double B) {
  if (!state_) Vantor::detail::ThrowDisposed("PixelOutBufferCpp::AddPixel");
  state_->AddSpot(p, R, G, B);
}

void PixelOutBufferCpp::AddPixels(Imaging::Point p, std::int32_t n, double R, double G, double B) {
  constexpr const char* kOperation = "PixelOutBufferCpp::AddPixels";
  if (!state_) Vantor::detail::ThrowDisposed(kOperation);
  state_->AddRun(kOperation, p, n, R, G, B);
}

void PixelOutBufferCpp::BuffersToImage() {
  constexpr const char* kOperation = "PixelOutBufferCpp::BuffersToImage";
  if (!state_) Vantor::detail::ThrowDisposed(kOperation);
  state_->Convert(kOperation);
}

// The caller shares ownership of the bitmap, so the object outlives Dispose, though by then it is
// disposed itself.
std::shared_ptr<Imaging::Bitmap> PixelOutBufferCpp::Image() const {
  if (!state_) Vantor::detail::ThrowDisposed("PixelOutBufferCpp::Image");
  return state_->core.image;
}

// Disposes the image before dropping the state, so that holders of the shared pointer see a
// disposed bitmap. A second call finds state_ null and does nothing.
void PixelOutBufferCpp::Dispose() {
  if (!state_) return;
  state_->core.image->Dispose();
  state_.reset();
}

}  // namespace VantorLibCpp
