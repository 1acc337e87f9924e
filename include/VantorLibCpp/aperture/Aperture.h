/// \file
/// The aperture profile: the two-dimensional weight spot every picture element is painted with.
#pragma once

#include <VantorLibCpp/export.h>
#include <VantorLibCpp/imaging/Geometry.h>

#include <cstdint>
#include <memory>
#include <vector>

/// The aperture profile and the usual spots.
namespace VantorLib {

/// A Width * Height grid of 64-bit weights on the colour channels' 0-to-1 scale (1.0 is full
/// weight). A copyable value. The pixel output buffers keep a reference to the aperture they were
/// built with, so it must outlive them; the floating-point buffer's AddPixel reads it anew at every
/// call. Not thread-safe. Its state lies behind one private pointer, so its size never changes
/// with the library.
class VANTORLIBCPP_EXPORT Aperture {
 public:
  /// Every weight 0.0. std::invalid_argument for a negative extent, std::bad_alloc for a cell
  /// count that cannot be allocated or passes Imaging::kMaxObjectBytes.
  explicit Aperture(Imaging::Size size);
  /// `weights` row by row: y outer, x inner; std::invalid_argument unless it holds
  /// Width * Height values (and for a negative extent).
  Aperture(Imaging::Size size, std::vector<double> weights);
  Aperture(const Aperture& other);             ///< A copy of extent and weights.
  Aperture& operator=(const Aperture& other);  ///< A copy of extent and weights.
  /// Takes the weights without copying. A moved-from aperture is a valid 0 x 0 one (no weights),
  /// so a stamp or buffer built on it, or still holding it, paints nothing.
  Aperture(Aperture&& other) noexcept;
  /// As the move constructor; moving an aperture onto itself keeps it as it is.
  Aperture& operator=(Aperture&& other) noexcept;
  ~Aperture();  ///< Frees the weights.

  /// The extent in cells.
  Imaging::Size Size() const;
  /// Weight of column x, row y; std::out_of_range outside the extent.
  double Pixels(std::int32_t x, std::int32_t y) const;
  /// The weight of column x, row y, writable: a change reaches the floating-point buffer's next
  /// AddPixel (stamps keep what they were built from). std::out_of_range outside the extent.
  double& Pixels(std::int32_t x, std::int32_t y);
  /// The weights, row-major, Width per row; valid until the aperture is assigned to, moved from
  /// or destroyed. nullptr when there are none.
  const double* Data() const;

 private:
  struct State;
  std::unique_ptr<State> state_;  // null: the empty 0 x 0 aperture a move leaves behind
};

/// Spot profiles with peak weight 1.0 at the centre cell, for hosts that need the usual ones. d is
/// a cell's distance from the centre cell. Each throws std::invalid_argument for a sigma or radius
/// that is not finite or not positive, and std::bad_alloc for a side that does not fit 32 bits or
/// weights over Imaging::kMaxObjectBytes; every message names the function and the value.

/// Side 2 * ceil(3 * sigma) + 1; weight exp(-d^2 / (2 * sigma^2)), exactly 1.0 at the centre. Every
/// weight is finite, however small sigma is.
VANTORLIBCPP_EXPORT Aperture GaussianAperture(double sigma);

/// Side 2 * floor(radius) + 1; weight 1.0 where d <= radius, else 0.0.
VANTORLIBCPP_EXPORT Aperture DiskAperture(double radius);

/// Every weight 1.0. std::invalid_argument for a negative extent, as Aperture's constructor.
VANTORLIBCPP_EXPORT Aperture BoxAperture(Imaging::Size size);

/// What a uniform field of value v, painted one footprint a column on lines rasterHeight apart,
/// adds on average to each cell, divided by v: the sum of the weights over rasterHeight. A host
/// divides its sample values by it when a uniform area should show its own colour, so it is
/// always a normal number (finite, not 0, its reciprocal finite; negative when the weights sum
/// below 0). std::invalid_argument, naming the problem, for a rasterHeight <= 0, an aperture
/// without weights, a weight that is not finite (naming its cell), weights whose sum overflows,
/// and a gain of 0 or too small to divide by (weights summing to 0, or underflowing).
VANTORLIBCPP_EXPORT double FlatFieldGain(const Aperture& aperture, std::int32_t rasterHeight);

/// The same uniform field's brightest pixel row of a line, divided by v: the largest, over the
/// rasterHeight rows of a line, of the sum of the weights that reach that row (footprint rows
/// y, y + rh, y + 2 rh, ... reach the same row). Dividing by it keeps every row of a uniform area
/// at or below its value; FlatFieldGain keeps only the rows' mean, so with a spot shorter than the
/// raster height the brightest row passes the value and an area near full scale clips. Equal to
/// FlatFieldGain where every row of a line gets the same sum (rasterHeight 1, or a spot whose rows
/// all weigh the same and whose height is a multiple of rasterHeight). Refuses what FlatFieldGain
/// refuses, with the same errors, and also a brightest row whose sum is not a normal number
/// (std::invalid_argument), as can happen only with negative weights.
VANTORLIBCPP_EXPORT double PeakRowGain(const Aperture& aperture, std::int32_t rasterHeight);

}  // namespace VantorLib
