// The precomputed footprint of a horizontal run of spots, floating point.
#pragma once

#include <VantorLibCpp/aperture/Aperture.h>
#include <VantorLibCpp/export.h>
#include <VantorLibCpp/imaging/Geometry.h>

#include <cstdint>
#include <memory>

namespace VantorLibCpp {

// The sum of `repetitions` copies of an aperture, each shifted one column right of the one before.
//
// Size() is (aperture Width + repetitions) x aperture Height: one column wider than the copies
// reach, so the last column is always 0.0. Cell (c, y), row-major at c + y x Width, holds the plain
// floating sum, in order of increasing copy r, of the aperture weights at [c - r, y] that exist.
// Building costs repetitions x aperture cells additions; the stamp keeps no reference to the
// aperture.
//
// A negative `repetitions` makes the stamp that many columns narrower than the aperture, with no
// copies; a negative cell count, an extent that does not fit 32 bits, or weights over
// Imaging::kMaxObjectBytes throw std::bad_alloc.
//
// Move-only. Dispose() frees the weights and is safe to repeat; afterwards (or after being moved
// from) Pixels() is nullptr and the other members throw std::logic_error.
class VANTORLIBCPP_EXPORT ApertureStampCpp {
 public:
  ApertureStampCpp(std::int32_t repetitions, const VantorLib::Aperture& aperture);
  ApertureStampCpp(ApertureStampCpp&&) noexcept = default;
  ApertureStampCpp& operator=(ApertureStampCpp&&) noexcept = default;
  ApertureStampCpp(const ApertureStampCpp&) = delete;
  ApertureStampCpp& operator=(const ApertureStampCpp&) = delete;
  ~ApertureStampCpp();

  std::int32_t Repetitions() const;
  Imaging::Size Size() const;
  // Address of the first weight, valid until the stamp is disposed or destroyed.
  const double* Pixels() const;
  void Dispose();

 private:
  std::int32_t repetitions_;
  Imaging::Size size_;
  std::unique_ptr<double[]> pixels_;  // null once disposed
};

}  // namespace VantorLibCpp
