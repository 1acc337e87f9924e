#include <VantorLibCpp/fixed_renderer/ApertureStampCppInt.h>

#include "buffer/StampTable.h"
#include "fixed_renderer/FixedPoint.h"
#include "support/Errors.h"

namespace VantorLibCppInt {

ApertureStampCppInt::ApertureStampCppInt(std::int32_t repetitions,
                                         const VantorLib::Aperture& aperture)
    : repetitions_(repetitions),
      size_(Vantor::detail::StampExtent("ApertureStampCppInt", repetitions, aperture.Size(),
                                        sizeof(std::int32_t))),
      pixels_(std::make_unique<std::int32_t[]>(Vantor::detail::CellCount(size_))) {
  // Each copy adds its own truncated weight; the sum saturates rather than overflowing.
  Vantor::detail::SumShiftedCopies(
      repetitions, aperture, size_, pixels_.get(), [](std::int32_t cell, double weight) {
        return detail::ClampToInt32(std::int64_t{cell} + detail::Scale255(weight));
      });
}

ApertureStampCppInt::~ApertureStampCppInt() = default;

std::int32_t ApertureStampCppInt::Repetitions() const {
  if (!pixels_) Vantor::detail::ThrowDisposed("ApertureStampCppInt::Repetitions");
  return repetitions_;
}

Imaging::Size ApertureStampCppInt::Size() const {
  if (!pixels_) Vantor::detail::ThrowDisposed("ApertureStampCppInt::Size");
  return size_;
}

const std::int32_t* ApertureStampCppInt::Pixels() const {
  return pixels_.get();
}

void ApertureStampCppInt::Dispose() {
  pixels_.reset();
}

}  // namespace VantorLibCppInt
