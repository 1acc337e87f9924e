#include <VantorLibCpp/float_renderer/ApertureStampCpp.h>

#include "buffer/StampTable.h"
#include "support/Errors.h"

namespace VantorLibCpp {

ApertureStampCpp::ApertureStampCpp(std::int32_t repetitions, const VantorLib::Aperture& aperture)
    : repetitions_(repetitions),
      size_(Vantor::detail::StampExtent("ApertureStampCpp", repetitions, aperture.Size(),
                                        sizeof(double))),
      pixels_(std::make_unique<double[]>(Vantor::detail::CellCount(size_))) {
  Vantor::detail::SumShiftedCopies(repetitions, aperture, size_, pixels_.get(),
                                   [](double cell, double weight) { return cell + weight; });
}

ApertureStampCpp::~ApertureStampCpp() = default;

std::int32_t ApertureStampCpp::Repetitions() const {
  if (!pixels_) Vantor::detail::ThrowDisposed("ApertureStampCpp::Repetitions");
  return repetitions_;
}

Imaging::Size ApertureStampCpp::Size() const {
  if (!pixels_) Vantor::detail::ThrowDisposed("ApertureStampCpp::Size");
  return size_;
}

const double* ApertureStampCpp::Pixels() const {
  return pixels_.get();
}

void ApertureStampCpp::Dispose() {
  pixels_.reset();
}

}  // namespace VantorLibCpp
