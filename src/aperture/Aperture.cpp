#include <VantorLibCpp/aperture/Aperture.h>
#include <VantorLibCpp/imaging/Limits.h>

#include "support/CheckedMath.h"
#include "support/Errors.h"

#include <cstddef>
#include <utility>

namespace VantorLib {

namespace {

std::size_t CellCount(Imaging::Size size) {
  if (size.Width < 0 || size.Height < 0) {
    Vantor::detail::ThrowInvalidArgument("Aperture: extent ", size.Width, " x ", size.Height,
                                         " is negative");
  }
  const std::uint64_t cells =
      static_cast<std::uint64_t>(size.Width) * static_cast<std::uint64_t>(size.Height);
  if (cells > Imaging::kMaxObjectBytes / sizeof(double)) {
    Vantor::detail::ThrowSizeLimit("Aperture: ", size.Width, " x ", size.Height,
                                   " weights exceed the size limit");
  }
  return static_cast<std::size_t>(cells);
}

}  // namespace

Aperture::Aperture(Imaging::Size size) : size_(size), weights_(CellCount(size), 0.0) {}

Aperture::Aperture(Imaging::Size size, std::vector<double> weights)
    : size_(size), weights_(std::move(weights)) {
  const std::size_t cells = CellCount(size);
  if (weights_.size() != cells) {
    Vantor::detail::ThrowInvalidArgument("Aperture: ", weights_.size(), " weights given for a ",
                                         size.Width, " x ", size.Height, " extent of ", cells,
                                         " cells");
  }
}

Aperture::Aperture(Aperture&& other) noexcept
    : size_(std::exchange(other.size_, Imaging::Size{})), weights_(std::move(other.weights_)) {
  other.weights_.clear();  // a moved-from vector is only "valid but unspecified"
}

Aperture& Aperture::operator=(Aperture&& other) noexcept {
  if (this != &other) {
    size_ = std::exchange(other.size_, Imaging::Size{});
    weights_ = std::move(other.weights_);
    other.weights_.clear();
  }
  return *this;
}

Imaging::Size Aperture::Size() const {
  return size_;
}

double Aperture::Pixels(std::int32_t x, std::int32_t y) const {
  if (x < 0 || y < 0 || x >= size_.Width || y >= size_.Height) {
    Vantor::detail::ThrowOutOfRange("Aperture::Pixels: cell (", x, ", ", y, ") is outside the ",
                                    size_.Width, " x ", size_.Height, " aperture");
  }
  return weights_[static_cast<std::size_t>(x) +
                  static_cast<std::size_t>(y) * static_cast<std::size_t>(size_.Width)];
}

double& Aperture::Pixels(std::int32_t x, std::int32_t y) {
  const Aperture& self = *this;
  self.Pixels(x, y);  // the bounds check
  return weights_[static_cast<std::size_t>(x) +
                  static_cast<std::size_t>(y) * static_cast<std::size_t>(size_.Width)];
}

const double* Aperture::Data() const {
  return weights_.data();
}

}  // namespace VantorLib
