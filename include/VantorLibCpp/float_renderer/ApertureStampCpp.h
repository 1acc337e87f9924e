/// \file
/// The precomputed footprint of a horizontal run of spots, floating point.
#pragma once

#include <VantorLibCpp/aperture/Aperture.h>
#include <VantorLibCpp/export.h>
#include <VantorLibCpp/imaging/Geometry.h>

#include <cstdint>
#include <memory>

/// The floating-point renderer, and the library's version.
namespace VantorLibCpp {

/// The sum of `repetitions` copies of an aperture, each shifted one column right of the one before.
///
/// Size() is (aperture Width + repetitions) * aperture Height: one column wider than the copies
/// reach, so the last column is always 0.0. Cell (c, y), row-major at c + y * Width, holds the
/// plain floating sum, in order of increasing copy r, of the aperture weights at [c - r, y] that
/// exist. Building costs repetitions * aperture cells additions; the stamp keeps no reference to
/// the aperture.
///
/// A negative `repetitions` makes the stamp that many columns narrower than the aperture, with no
/// copies; a negative cell count, an extent that does not fit 32 bits, or weights over
/// Imaging::kMaxObjectBytes throw std::bad_alloc.
///
/// Move-only; its state lies behind one private pointer. Dispose() frees the weights and is safe
/// to repeat; afterwards (or after being moved from) Pixels() is nullptr and the other members
/// throw std::logic_error.
class VANTORLIBCPP_EXPORT ApertureStampCpp {
 public:
  /// Builds the stamp from the aperture as it is now. Costs repetitions * aperture cells
  /// additions and two allocations (its state and its weights); throws as described above.
  ApertureStampCpp(std::int32_t repetitions, const VantorLib::Aperture& aperture);
  ApertureStampCpp(ApertureStampCpp&&) noexcept;  ///< Takes the weights; the source is as disposed.
  ApertureStampCpp& operator=(ApertureStampCpp&&) noexcept;       ///< Takes the weights.
  ApertureStampCpp(const ApertureStampCpp&) = delete;             ///< Move-only.
  ApertureStampCpp& operator=(const ApertureStampCpp&) = delete;  ///< Move-only.
  ~ApertureStampCpp();

  /// The number of copies summed. std::logic_error once disposed.
  std::int32_t Repetitions() const;
  /// (aperture Width + repetitions) * aperture Height. std::logic_error once disposed.
  Imaging::Size Size() const;
  /// Address of the first weight, row-major, Size().Width a row; valid until the stamp is disposed
  /// or destroyed, nullptr afterwards.
  const double* Pixels() const;
  /// Frees the weights. Safe to repeat.
  void Dispose();

 private:
  struct State;
  std::unique_ptr<State> state_;  // null once disposed or moved from
};

}  // namespace VantorLibCpp
