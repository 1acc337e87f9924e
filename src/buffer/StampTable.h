// Run stamps and the buffers' stamp tables. A stamp is the sum of n copies of the aperture, each
// one column right of the last; the floating-point and fixed-point stamps differ only in how a
// weight is added.
#pragma once

#include <VantorLibCpp/aperture/Aperture.h>
#include <VantorLibCpp/imaging/Limits.h>

#include "support/CheckedMath.h"
#include "support/Errors.h"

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

// A buffer's stamp table: entry i - 1 is built as Entry(i, aperture), for the run lengths
// i = 1 .. 2 x rasterHeight - 1 (none for rasterHeight <= 0).
template <class Entry>
std::vector<Entry> BuildStampTable(const VantorLib::Aperture& aperture, std::int32_t rasterHeight) {
  std::vector<Entry> stamps;
  if (rasterHeight <= 0) return stamps;
  const std::int32_t longest = 2 * rasterHeight - 1;
  stamps.reserve(static_cast<std::size_t>(longest));
  for (std::int32_t n = 1; n <= longest; ++n) stamps.emplace_back(n, aperture);
  return stamps;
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

// A buffer's table entry: the stamp of n repetitions with its extent and weights at hand, so
// painting calls nothing out of line, and its rows padded with zeros to a multiple of PadCells.
//
// The stamp is apW + n columns wide, but its n copies cover only apW + n - 1 of them (none for an
// aperture without columns): the last column is all zeros. Painting leaves it out, as it leaves
// out everything outside the footprints, since 0 x a colour that is not finite is not 0.
template <class Stamp, class T, std::int64_t PadCells>
struct TableEntry {
  TableEntry(std::int32_t n, const VantorLib::Aperture& aperture)
      : stamp(n, aperture),
        weights(stamp.Pixels()),
        width(stamp.Size().Width),
        height(stamp.Size().Height),
        covered(aperture.Size().Width > 0 ? width - 1 : 0),
        paddedWidth(RoundUp(width, PadCells)) {
    PadRows(weights, width, height, paddedWidth, padded);
  }
  Stamp stamp;
  const T* weights;  // the stamp's own, which moves with it
  std::int64_t width, height;
  std::int64_t covered;  // the columns the footprints cover, from the first
  std::int64_t paddedWidth;
  std::vector<T> padded;
};

// Bytes of a buffer's stamp table of run lengths i = 1 .. m = 2 * rasterHeight - 1 for an
// apW * apH aperture: `entryBytes` an entry (the entry itself and the bookkeeping of its heap
// blocks, paid even by a stamp without cells), and each entry's cells twice, as the stamp and as
// rows padded to a multiple of `padCells`: at most (2 * (apW + i) + padCells - 1) * apH cells of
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
