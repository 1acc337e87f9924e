/*
 * Holds a grid of double weights, stored row by row, behind a pointer to a private state. Both
 * sized constructors pass the extent through one check before the state is built. Copies duplicate
 * the state, while moves hand over the pointer and leave the source without one, a case the size
 * and data readers and the copy operations handle.
 */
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
  // Widened before multiplying: two non-negative 32-bit extents give less than 2^62, so the
  // product cannot wrap.
  const std::uint64_t cells =
      static_cast<std::uint64_t>(size.Width) * static_cast<std::uint64_t>(size.Height);
  // Dividing the limit, rather than multiplying cells by 8, keeps the comparison itself from
  // overflowing.
  if (cells > Vantor::detail::ObjectLimitHere(Imaging::kMaxObjectBytes) / sizeof(double)) {
    Vantor::detail::ThrowSizeLimit("Aperture: ", size.Width, " x ", size.Height,
                                   " weights exceed the size limit");
  }
  return static_cast<std::size_t>(cells);
}

}  // namespace

struct Aperture::State {
  Imaging::Size size;
  std::vector<double> weights;
};

Aperture::Aperture(Imaging::Size size)
    : state_(new State{size, std::vector<double>(CellCount(size), 0.0)}) {}

Aperture::Aperture(Imaging::Size size, std::vector<double> weights) {
  const std::size_t cells = CellCount(size);
  // Indexing relies on exactly Width * Height weights, so a 3 x 2 extent takes 6 and a zero side
  // takes none.
  if (weights.size() != cells) {
    Vantor::detail::ThrowInvalidArgument("Aperture: ", weights.size(), " weights given for a ",
                                         size.Width, " x ", size.Height, " extent of ", cells,
                                         " cells");
  }
  state_.reset(new State{size, std::move(weights)});
}

Aperture::Aperture(const Aperture& other)
    : state_(other.state_ ? new State(*other.state_) : nullptr) {}

Aperture& Aperture::operator=(const Aperture& other) {
  if (this != &other) {
    // Copied first, so a failed copy leaves this aperture as it was.
    std::unique_ptr<State> copy(other.state_ ? new State(*other.state_) : nullptr);
    state_ = std::move(copy);
  }
  return *this;
}

Aperture::Aperture(Aperture&& other) noexcept : state_(std::move(other.state_)) {}

Aperture& Aperture::operator=(Aperture&& other) noexcept {
  if (this != &other) state_ = std::move(other.state_);
  return *this;
}

// Defined here because deleting the state needs its complete type.
Aperture::~Aperture() = default;

Imaging::Size Aperture::Size() const {
  return state_ ? state_->size : Imaging::Size{};
}

double Aperture::Pixels(std::int32_t x, std::int32_t y) const {
  const Imaging::Size size = Size();
  if (x < 0 || y < 0 || x >= size.Width || y >= size.Height) {
    Vantor::detail::ThrowOutOfRange("Aperture::Pixels: cell (", x, ", ", y, ") is outside the ",
                                    size.Width, " x ", size.Height, " aperture");
  }
  // Row-major index: in a 3 x 2 aperture, cell (1, 1) is weight 1 + 1 * 3 = 4.
  return state_->weights[static_cast<std::size_t>(x) +
                         static_cast<std::size_t>(y) * static_cast<std::size_t>(size.Width)];
}

double& Aperture::Pixels(std::int32_t x, std::int32_t y) {
  // The const reference selects the const overload; without it this call would recurse forever.
  const Aperture& self = *this;
  self.Pixels(x, y);  // the bounds check
  return state_
      ->weights[static_cast<std::size_t>(x) +
                static_cast<std::size_t>(y) * static_cast<std::size_t>(state_->size.Width)];
}

// Null when there is no state or no cells, so check the extent before reading.
const double* Aperture::Data() const {
  return state_ && !state_->weights.empty() ? state_->weights.data() : nullptr;
}

}  // namespace VantorLib
