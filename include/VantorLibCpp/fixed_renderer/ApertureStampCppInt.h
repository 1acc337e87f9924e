/// \file
/// The precomputed footprint of a horizontal run of spots, fixed point.
#pragma once

#include <VantorLibCpp/aperture/Aperture.h>
#include <VantorLibCpp/export.h>
#include <VantorLibCpp/imaging/Geometry.h>

#include <cstdint>
#include <memory>

/// The fixed-point renderer.
namespace VantorLibCppInt {

/// The integer twin of VantorLibCpp::ApertureStampCpp, on a scale where 255 is full weight.
///
/// Each copy contributes its own truncated weight: cell (c, y) holds the sum, over the copies r
/// with 0 <= c - r < aperture Width, of 255.0 * the weight at [c - r, y] truncated toward zero. The
/// scaling saturates at the 32-bit limits and gives 0 for a weight that is not a number; the sum
/// saturates at the 32-bit limits, taken in order of increasing r. With weights on the 0-to-1 scale
/// no cell exceeds 255 * repetitions, so neither limit is ever reached.
///
/// Extent, errors and Dispose() as for the floating-point stamp.
class VANTORLIBCPP_EXPORT ApertureStampCppInt {
 public:
  /// Builds the stamp from the aperture as it is now. Costs repetitions * aperture cells
  /// additions and two allocations (its state and its weights); throws as described above.
  ApertureStampCppInt(std::int32_t repetitions, const VantorLib::Aperture& aperture);
  ApertureStampCppInt(
      ApertureStampCppInt&&) noexcept;  ///< Takes the weights; the source is as disposed.
  ApertureStampCppInt& operator=(ApertureStampCppInt&&) noexcept;       ///< Takes the weights.
  ApertureStampCppInt(const ApertureStampCppInt&) = delete;             ///< Move-only.
  ApertureStampCppInt& operator=(const ApertureStampCppInt&) = delete;  ///< Move-only.
  ~ApertureStampCppInt();

  /// The number of copies summed. std::logic_error once disposed.
  std::int32_t Repetitions() const;
  /// (aperture Width + repetitions) * aperture Height. std::logic_error once disposed.
  Imaging::Size Size() const;
  /// Address of the first weight, row-major, Size().Width a row; valid until the stamp is disposed
  /// or destroyed, nullptr afterwards.
  const std::int32_t* Pixels() const;
  /// Frees the weights. Safe to repeat.
  void Dispose();

 private:
  struct State;
  std::unique_ptr<State> state_;  // null once disposed or moved from
};

}  // namespace VantorLibCppInt
