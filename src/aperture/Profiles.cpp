// The usual spot profiles and the gains a host divides its values by.
#include <VantorLibCpp/aperture/Aperture.h>
#include <VantorLibCpp/imaging/Limits.h>

#include "support/CheckedMath.h"
#include "support/Errors.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace VantorLib {

namespace {

using Vantor::detail::ThrowInvalidArgument;
using Vantor::detail::ThrowSizeLimit;

void RequirePositiveFinite(const char* function, const char* name, double value) {
  if (!std::isfinite(value) || !(value > 0.0)) {
    ThrowInvalidArgument(function, ": ", name, " ", value, " is not a positive finite number");
  }
}

// An odd side 2 * half + 1 for a square profile, checked against 32 bits and the size limit
// before anything is allocated.
std::int32_t CheckedSide(const char* function, const char* name, double value, double half) {
  const double side = 2.0 * half + 1.0;
  if (!(side <= static_cast<double>(Vantor::detail::kInt32Max))) {
    ThrowSizeLimit(function, ": ", name, " ", value, " gives a side of ", side,
                   " cells, which does not fit 32 bits");
  }
  const auto cells = static_cast<std::uint64_t>(side) * static_cast<std::uint64_t>(side);
  if (cells > Imaging::kMaxObjectBytes / sizeof(double)) {
    ThrowSizeLimit(function, ": ", name, " ", value, " gives ", side, " x ", side,
                   " weights, over the size limit of ", Imaging::kMaxObjectBytes, " bytes");
  }
  return static_cast<std::int32_t>(side);
}

// A side x side profile whose weight at squared distance d2 from the centre is weight(d2).
template <class Weight>
Aperture SquareProfile(std::int32_t side, Weight weight) {
  const std::int64_t centre = side / 2;
  std::vector<double> weights(static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
  for (std::int64_t y = 0; y < side; ++y) {
    for (std::int64_t x = 0; x < side; ++x) {
      const auto d2 =
          static_cast<double>((x - centre) * (x - centre) + (y - centre) * (y - centre));
      weights[static_cast<std::size_t>(y * side + x)] = weight(d2);
    }
  }
  return Aperture({side, side}, std::move(weights));
}

}  // namespace

Aperture GaussianAperture(double sigma) {
  constexpr const char* kFunction = "GaussianAperture";
  RequirePositiveFinite(kFunction, "sigma", sigma);
  const std::int32_t side = CheckedSide(kFunction, "sigma", sigma, std::ceil(3.0 * sigma));
  const double twoSigmaSquared = 2.0 * sigma * sigma;  // may underflow to 0 for a tiny sigma
  // The centre is exactly 1.0 (0 / 0 would be NaN when 2 sigma^2 underflows); elsewhere d2 / 0 is
  // +inf and the weight 0.
  return SquareProfile(
      side, [&](double d2) { return d2 == 0.0 ? 1.0 : std::exp(-(d2 / twoSigmaSquared)); });
}

Aperture DiskAperture(double radius) {
  constexpr const char* kFunction = "DiskAperture";
  RequirePositiveFinite(kFunction, "radius", radius);
  const std::int32_t side = CheckedSide(kFunction, "radius", radius, std::floor(radius));
  return SquareProfile(side, [&](double d2) { return std::sqrt(d2) <= radius ? 1.0 : 0.0; });
}

Aperture BoxAperture(Imaging::Size size) {
  if (size.Width < 0 || size.Height < 0) {
    ThrowInvalidArgument("BoxAperture: extent ", size.Width, " x ", size.Height, " is negative");
  }
  const std::uint64_t cells =
      static_cast<std::uint64_t>(size.Width) * static_cast<std::uint64_t>(size.Height);
  if (cells > Imaging::kMaxObjectBytes / sizeof(double)) {
    ThrowSizeLimit("BoxAperture: ", size.Width, " x ", size.Height,
                   " weights exceed the size limit of ", Imaging::kMaxObjectBytes, " bytes");
  }
  return Aperture(size, std::vector<double>(static_cast<std::size_t>(cells), 1.0));
}

namespace {

// The checks both gains make, in order, and the sum of the weights, row by row: the sum of a row
// phase's weights for PeakRowGain adds the same weights in the same order, so for rasterHeight 1
// the two gains agree to the bit. Returns the sum of all weights.
double CheckedWeightSum(const char* function, const Aperture& aperture, std::int32_t rasterHeight,
                        std::vector<double>* phaseSums) {
  if (rasterHeight <= 0) {
    ThrowInvalidArgument(function, ": rasterHeight ", rasterHeight, " is not positive");
  }
  const Imaging::Size size = aperture.Size();
  if (size.Width == 0 || size.Height == 0) {
    ThrowInvalidArgument(function, ": the ", size.Width, " x ", size.Height,
                         " aperture has no weights");
  }
  const double* const weights = aperture.Data();
  double sum = 0.0;
  for (std::int32_t y = 0; y < size.Height; ++y) {
    double* const phase =
        phaseSums != nullptr ? &(*phaseSums)[static_cast<std::size_t>(y % rasterHeight)] : nullptr;
    for (std::int32_t x = 0; x < size.Width; ++x) {
      const double w = weights[static_cast<std::size_t>(std::int64_t{y} * size.Width + x)];
      if (!std::isfinite(w)) {
        ThrowInvalidArgument(function, ": the aperture's weight at (", x, ", ", y, ") is ", w);
      }
      sum += w;
      if (phase != nullptr) *phase += w;
    }
  }
  // A host divides values of 0 to 1 by the gain: it must be a normal number, neither 0 nor so
  // small that the quotient overflows (1 / g is finite for every normal g).
  if (!std::isfinite(sum)) {
    ThrowInvalidArgument(function, ": the weights of the ", size.Width, " x ", size.Height,
                         " aperture sum past the largest double (", sum, ")");
  }
  if (sum == 0.0) {
    ThrowInvalidArgument(function, ": the weights of the ", size.Width, " x ", size.Height,
                         " aperture sum to 0");
  }
  const double mean = sum / rasterHeight;
  if (!std::isnormal(mean)) {
    ThrowInvalidArgument(function, ": the weights of the ", size.Width, " x ", size.Height,
                         " aperture sum to ", sum, ", which over rasterHeight ", rasterHeight,
                         " gives a gain of ", mean, ", too small to divide by");
  }
  return sum;
}

}  // namespace

double FlatFieldGain(const Aperture& aperture, std::int32_t rasterHeight) {
  return CheckedWeightSum("FlatFieldGain", aperture, rasterHeight, nullptr) / rasterHeight;
}

double PeakRowGain(const Aperture& aperture, std::int32_t rasterHeight) {
  constexpr const char* kFunction = "PeakRowGain";
  // Footprint row y of line j lands on pixel row j * rh + top + y: a pixel row of a uniform field
  // takes every footprint row of one phase y mod rh, whatever the lines' offset. Only the phases
  // a footprint has can differ from 0.
  const Imaging::Size size = aperture.Size();
  const auto phases = static_cast<std::size_t>(
      rasterHeight > 0 ? std::min<std::int64_t>(rasterHeight, std::max(size.Height, 1)) : 0);
  std::vector<double> phaseSums(phases, 0.0);
  const double flat =
      CheckedWeightSum(kFunction, aperture, rasterHeight, &phaseSums) / rasterHeight;
  // With fewer footprint rows than rh, the other rows of a line get nothing: 0.
  double peak = phaseSums.size() < static_cast<std::size_t>(rasterHeight) ? 0.0 : phaseSums[0];
  for (const double s : phaseSums) peak = std::max(peak, s);
  if (!std::isfinite(peak)) {
    ThrowInvalidArgument(kFunction, ": the weights reaching one row of the ", size.Width, " x ",
                         size.Height, " aperture sum past the largest double (", peak, ")");
  }
  if (!std::isnormal(peak)) {
    ThrowInvalidArgument(kFunction, ": the brightest row of the ", size.Width, " x ", size.Height,
                         " aperture over rasterHeight ", rasterHeight, " gets ", peak,
                         ", not a gain to divide by (its mean is ", flat, ")");
  }
  return peak;
}

}  // namespace VantorLib
