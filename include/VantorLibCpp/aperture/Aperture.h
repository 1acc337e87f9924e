// The aperture profile: the two-dimensional weight spot every picture element is painted with.
#pragma once

#include <VantorLibCpp/export.h>
#include <VantorLibCpp/imaging/Geometry.h>

#include <cstdint>
#include <vector>

namespace VantorLib {

// A Width x Height grid of 64-bit weights on the colour channels' 0-to-1 scale (1.0 is full
// weight). A copyable value. The pixel output buffers keep a reference to the aperture they were
// built with, so it must outlive them; the floating-point buffer's AddPixel reads it anew at every
// call.
class VANTORLIBCPP_EXPORT Aperture {
 public:
  // Every weight 0.0. std::invalid_argument for a negative extent, std::bad_alloc for a cell
  // count that cannot be allocated.
  explicit Aperture(Imaging::Size size);
  // `weights` row by row: y outer, x inner; std::invalid_argument unless it holds
  // Width x Height values.
  Aperture(Imaging::Size size, std::vector<double> weights);
  Aperture(const Aperture&) = default;
  Aperture& operator=(const Aperture&) = default;
  // A moved-from aperture is a valid 0 x 0 one (no weights), so a stamp or buffer built on it,
  // or still holding it, paints nothing. Moving an aperture onto itself keeps it as it is.
  Aperture(Aperture&& other) noexcept;
  Aperture& operator=(Aperture&& other) noexcept;
  ~Aperture() = default;

  Imaging::Size Size() const;
  // Weight of column x, row y; std::out_of_range outside the extent.
  double Pixels(std::int32_t x, std::int32_t y) const;
  double& Pixels(std::int32_t x, std::int32_t y);
  // The weights, row-major, Width per row.
  const double* Data() const;

 private:
  Imaging::Size size_;
  std::vector<double> weights_;
};

}  // namespace VantorLib
