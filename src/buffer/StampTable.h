// Run stamps and the buffers' stamp tables. A stamp is the sum of n copies of the aperture, each
// one column right of the last; the floating-point and fixed-point stamps differ only in how a
// weight is added.
#pragma once

#include <VantorLibCpp/aperture/Aperture.h>
#include <VantorLibCpp/imaging/Limits.h>

#include "support/CheckedMath.h"
#include "support/Errors.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Vantor::detail {

// The stamp's extent, (apW + repetitions) x apH. std::bad_alloc when the width does not fit 32
// bits, the cell count is negative, or the cells would pass the size limit.
inline Imaging::Size StampExtent(const char* operation, std::int32_t repetitions,
                                 Imaging::Size aperture, std::size_t cellBytes) {
  const std::int64_t width = std::int64_t{aperture.Width} + repetitions;
  const std::int64_t cells = width * aperture.Height;
  if (!Vantor::detail::FitsInt32(width) || cells < 0 ||
      static_cast<std::uint64_t>(cells) > ObjectLimitHere(Imaging::kMaxObjectBytes) / cellBytes) {
    Vantor::detail::ThrowSizeLimit(operation, ": ", repetitions, " repetitions of a ",
                                   aperture.Width, " x ", aperture.Height, " aperture give ", width,
                                   " x ", aperture.Height, " cells, which cannot be allocated");
  }
  return {static_cast<std::int32_t>(width), aperture.Height};
}

inline std::size_t CellCount(Imaging::Size extent) {
  return static_cast<std::size_t>(std::int64_t{extent.Width} * extent.Height);
}

// What a public stamp keeps behind its private pointer: the copies summed, the extent and the
// cells. Checks the extent before the cells are allocated.
template <class T>
struct StampState {
  StampState(const char* operation, std::int32_t n, const VantorLib::Aperture& aperture)
      : repetitions(n),
        size(StampExtent(operation, n, aperture.Size(), sizeof(T))),
        pixels(std::make_unique<T[]>(CellCount(size))) {}
  std::int32_t repetitions;
  Imaging::Size size;
  std::unique_ptr<T[]> pixels;
};

// Adds copy r of the aperture, for r = 0 .. repetitions - 1 in that order, into the zeroed `cells`
// (row-major, extent.Width a row): cell = add(cell, weight at [x, y]) at column x + r, row y.
// Within one copy every cell receives at most one weight, so walking a copy row by row gives each
// cell exactly the sequence of additions of the column-major order, copy by copy.
template <class T, class Add>
void SumShiftedCopies(std::int32_t repetitions, const VantorLib::Aperture& aperture,
                      Imaging::Size extent, T* cells, Add add) {
  const Imaging::Size ap = aperture.Size();
  const double* weights = aperture.Data();
  const auto apW = static_cast<std::size_t>(ap.Width);
  const auto stampW = static_cast<std::size_t>(extent.Width);
  if (ap.Width <= 0 || ap.Height <= 0) return;  // no weights: any number of copies adds nothing
  for (std::int32_t r = 0; r < repetitions; ++r) {
    for (std::size_t y = 0; y < static_cast<std::size_t>(ap.Height); ++y) {
      T* row = cells + y * stampW + static_cast<std::size_t>(r);
      const double* source = weights + y * apW;
      for (std::size_t x = 0; x < apW; ++x) row[x] = add(row[x], source[x]);
    }
  }
}

// Weights again with each row padded with zeros to `paddedWidth` (>= width) cells, into `padded`
// (its storage reused), so a kernel can take every row in whole vectors where adding 0 is exact.
template <class T>
void PadRows(const T* weights, std::int64_t width, std::int64_t height, std::int64_t paddedWidth,
             std::vector<T>& padded) {
  padded.assign(static_cast<std::size_t>(paddedWidth * height), T(0));
  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x = 0; x < width; ++x) {
      padded[static_cast<std::size_t>(y * paddedWidth + x)] =
          weights[static_cast<std::size_t>(y * width + x)];
    }
  }
}

constexpr std::int64_t RoundUp(std::int64_t v, std::int64_t multiple) {
  return (v + multiple - 1) / multiple * multiple;
}

// A footprint's weights, `width` x `height` (row pitch `width`), for arithmetic A (its cell type,
// pad width and magnitude: the traits beside each renderer): the same rows padded with zeros to a
// multiple of A::kPadCells (`paddedWidth` a row), so a kernel takes every row in whole vectors
// where adding 0 is exact, the largest magnitude among the weights (which bounds what one call
// can add, for fixed point; 0 for floating point), and the loop chosen for whole padded rows of
// the planes painted (`Unrolled`). Used alike for the stamps of the buffers and pictures and for
// a picture's single footprint.
template <class A, class Unrolled>
struct StampRows {
  using Arithmetic = A;
  using T = typename A::Cell;
  StampRows() = default;
  // The cells weight(x, y) for x < w, y < h.
  template <class Weight>
  StampRows(std::int64_t w, std::int64_t h, Weight weight)
      : width(w), height(h), paddedWidth(RoundUp(w, A::kPadCells)) {
    weights.resize(static_cast<std::size_t>(width * height));
    padded.assign(static_cast<std::size_t>(paddedWidth * height), T(0));
    for (std::int64_t y = 0; y < height; ++y) {
      for (std::int64_t x = 0; x < width; ++x) {
        const T cell = weight(x, y);
        weights[static_cast<std::size_t>(y * width + x)] = cell;
        padded[static_cast<std::size_t>(y * paddedWidth + x)] = cell;
        maxAbs = std::max(maxAbs, A::Magnitude(cell));
      }
    }
  }
  std::vector<T> weights, padded;
  std::int64_t width = 0, height = 0, paddedWidth = 0;
  std::uint64_t maxAbs = 0;
  Unrolled unrolled = nullptr;
};

// A stamp table: entry n - 1 holds the rows of the run of n, for n = 1 .. 2 x rasterHeight - 1
// (none for rasterHeight <= 0), built from the arithmetic's stamp and its loops for whole padded
// rows chosen once with unrolledFor(paddedWidth).
//
// Stamp n is apW + n columns wide, but its n copies cover only the first apW + n - 1 (none for an
// aperture without columns): the last column is all zeros, and is left out, as everything outside
// the footprints is, since 0 x a value that is not finite is not 0.
template <class Rows, class UnrolledFor>
std::vector<Rows> BuildStampTable(const VantorLib::Aperture& aperture, std::int32_t rasterHeight,
                                  UnrolledFor unrolledFor) {
  std::vector<Rows> stamps;
  if (rasterHeight <= 0) return stamps;
  const std::int32_t longest = 2 * rasterHeight - 1;
  const Imaging::Size ap = aperture.Size();
  stamps.reserve(static_cast<std::size_t>(longest));
  for (std::int32_t n = 1; n <= longest; ++n) {
    const typename Rows::Arithmetic::Stamp stamp(n, aperture);
    const std::int64_t stampWidth = stamp.Size().Width;
    const auto* const cells = stamp.Pixels();
    Rows& rows = stamps.emplace_back(
        ap.Width > 0 ? stampWidth - 1 : 0, ap.Height,
        [&](std::int64_t x, std::int64_t y) { return cells[y * stampWidth + x]; });
    rows.unrolled = unrolledFor(static_cast<std::size_t>(rows.paddedWidth));
  }
  return stamps;
}

// Bytes of a buffer's stamp table of run lengths i = 1 .. m = 2 * rasterHeight - 1 for an
// apW * apH aperture: `entryBytes` an entry (the entry itself and the bookkeeping of its heap
// blocks, paid even by a stamp without cells), and each entry's cells twice, as the weights and
// as rows padded to a multiple of `padCells`: at most (2 * (apW + i) + padCells - 1) * apH cells of
// `cellBytes`. Saturates instead of overflowing.
inline std::uint64_t StampTableBytes(Imaging::Size aperture, std::int32_t rasterHeight,
                                     std::uint64_t cellBytes, std::uint64_t padCells,
                                     std::uint64_t entryBytes) {
  if (rasterHeight <= 0) return 0;
  const std::uint64_t m = 2 * static_cast<std::uint64_t>(rasterHeight) - 1;
  const std::uint64_t columns = SaturatingAdd(
      SaturatingMul(2, SaturatingAdd(SaturatingMul(m, static_cast<std::uint64_t>(aperture.Width)),
                                     SaturatingMul(m, m + 1) / 2)),
      SaturatingMul(m, padCells - 1));
  return SaturatingAdd(
      SaturatingMul(SaturatingMul(columns, static_cast<std::uint64_t>(aperture.Height)), cellBytes),
      SaturatingMul(m, entryBytes));
}

}  // namespace Vantor::detail
