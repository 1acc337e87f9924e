/*
 * Builds a stamp by summing shifted copies of an aperture's weights into one array of doubles
 * owned by the state. The constructor does all the summing; afterwards the accessors only read,
 * until Dispose or a move leaves the state null.
 */
#include <VantorLibCpp/float_renderer/ApertureStampCpp.h>

#include "buffer/StampTable.h"
#include "support/Errors.h"

namespace VantorLibCpp {

struct ApertureStampCpp::State : Vantor::detail::StampState<double> {
  using StampState::StampState;
};

ApertureStampCpp::ApertureStampCpp(std::int32_t repetitions, const VantorLib::Aperture& aperture)
    : state_(std::make_unique<State>("ApertureStampCpp", repetitions, aperture)) {
  // Runs once the state exists, since it writes into that state's array using its size.
  Vantor::detail::SumShiftedCopies(repetitions, aperture, state_->size, state_->pixels.get(),
                                   [](double cell, double weight) { return cell + weight; });
}

ApertureStampCpp::ApertureStampCpp(ApertureStampCpp&&) noexcept = default;
ApertureStampCpp& ApertureStampCpp::operator=(ApertureStampCpp&&) noexcept = default;
ApertureStampCpp::~ApertureStampCpp() = default;

std::int32_t ApertureStampCpp::Repetitions() const {
  if (!state_) Vantor::detail::ThrowDisposed("ApertureStampCpp::Repetitions");
  return state_->repetitions;
}

Imaging::Size ApertureStampCpp::Size() const {
  if (!state_) Vantor::detail::ThrowDisposed("ApertureStampCpp::Size");
  return state_->size;
}

// Gives null after disposal where the other accessors throw; the pointer is valid only while the
// state lives.
const double* ApertureStampCpp::Pixels() const {
  return state_ ? state_->pixels.get() : nullptr;
}

void ApertureStampCpp::Dispose() {
  state_.reset();
}

}  // namespace VantorLibCpp
