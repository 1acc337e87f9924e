/*
 * Sums shifted copies of an aperture's weights into one integer stamp, held in a heap-allocated
 * state that passes along when the object is moved. Once that state is gone, through Dispose or a
 * move, Repetitions and Size throw, while Pixels returns null.
 */
#include <VantorLibCpp/fixed_renderer/ApertureStampCppInt.h>

#include "buffer/StampTable.h"
#include "fixed_renderer/FixedPoint.h"
#include "support/Errors.h"

namespace VantorLibCppInt {

struct ApertureStampCppInt::State : Vantor::detail::StampState<std::int32_t> {
  using StampState::StampState;
};

ApertureStampCppInt::ApertureStampCppInt(std::int32_t repetitions,
                                         const VantorLib::Aperture& aperture)
    : state_(std::make_unique<State>("ApertureStampCppInt", repetitions, aperture)) {
  // Each copy adds its own truncated weight; the sum saturates rather than overflowing.
  Vantor::detail::SumShiftedCopies(
      repetitions, aperture, state_->size, state_->pixels.get(),
      [](std::int32_t cell, double weight) {
        // The cell is widened to 64 bits before the addition, so 2147483647 plus 1 reaches the
        // clamp as 2147483648 rather than wrapping.
        return detail::ClampToInt32(std::int64_t{cell} + detail::Scale255(weight));
      });
}

// The moves and the destructor are defaulted here because the owning pointer needs State to be
// complete.
ApertureStampCppInt::ApertureStampCppInt(ApertureStampCppInt&&) noexcept = default;
ApertureStampCppInt& ApertureStampCppInt::operator=(ApertureStampCppInt&&) noexcept = default;
ApertureStampCppInt::~ApertureStampCppInt() = default;

std::int32_t ApertureStampCppInt::Repetitions() const {
  if (!state_) Vantor::detail::ThrowDisposed("ApertureStampCppInt::Repetitions");
  return state_->repetitions;
}

Imaging::Size ApertureStampCppInt::Size() const {
  if (!state_) Vantor::detail::ThrowDisposed("ApertureStampCppInt::Size");
  return state_->size;
}

const std::int32_t* ApertureStampCppInt::Pixels() const {
  return state_ ? state_->pixels.get() : nullptr;
}

void ApertureStampCppInt::Dispose() {
  state_.reset();
}

}  // namespace VantorLibCppInt
