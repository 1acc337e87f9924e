// Clipping a footprint to the buffer by linear index, so the inner loops need no per-cell check.
//
// A footprint of sw x sh cells with its top-left cell at linear index `base` puts cell (x, y) at
// base + x + y x pitch. A cell exists when that index lies in [0, count). Each footprint row is one
// contiguous index range, so clipping it to [0, count) gives one contiguous range of cells: exactly
// the cells a per-cell check would keep, including rows that wrap past the right edge.
//
// All arithmetic is 64-bit. `base` comes from a 32-bit point (|base| < 2^62 + 2^32) and the extents
// are 32-bit, so no intermediate below can overflow.
#pragma once

#include "support/CheckedMath.h"

#include <algorithm>
#include <cstdint>

namespace Vantor::detail {

struct LinearRaster {
  std::int64_t pitch;  // the buffer's Width, > 0
  std::int64_t count;  // the buffer's pixel count, >= 0
};

// Visits every cell of the footprint that lies in the buffer, in increasing row order, as blocks:
// block(dstIndex, y, x0, length, rows) stands for rows y .. y + rows - 1, each with cells
// x0 .. x0 + length - 1 at dstIndex + k x pitch for row y + k (length > 0, rows > 0). The rows
// wholly inside the buffer come as one block, so a kernel pays its call and set-up once per
// footprint; the clipped rows at either end come one by one (rows = 1). Only rows that cannot
// overlap (sw <= pitch) are put together, so a kernel may treat the rows of a block as disjoint.
template <class BlockFn>
void ForEachClippedBlock(const LinearRaster& raster, std::int64_t base, std::int64_t sw,
                         std::int64_t sh, BlockFn&& block) {
  if (sw <= 0 || sh <= 0 || base >= raster.count) return;
  std::int64_t yBegin = 0;
  if (base + sw <= 0) yBegin = FloorDiv(-(base + sw), raster.pitch) + 1;
  const std::int64_t yEnd = std::min(sh, (raster.count - base + raster.pitch - 1) / raster.pitch);
  if (yBegin >= yEnd) return;
  // Rows wholly inside: rowStart >= 0 and rowStart + sw <= count.
  std::int64_t fullBegin = yEnd, fullEnd = yEnd;
  if (sw <= raster.pitch && sw <= raster.count) {
    fullBegin = std::max(yBegin, base >= 0 ? 0 : (-base + raster.pitch - 1) / raster.pitch);
    fullEnd = std::min(yEnd, FloorDiv(raster.count - sw - base, raster.pitch) + 1);
    if (fullBegin >= fullEnd) fullBegin = fullEnd = yEnd;
  }
  const auto clippedRow = [&](std::int64_t y) {
    const std::int64_t rowStart = base + y * raster.pitch;  // in (-sw, count)
    const std::int64_t x0 = std::max<std::int64_t>(0, -rowStart);
    const std::int64_t x1 = std::min(sw, raster.count - rowStart);
    if (x0 < x1) block(rowStart + x0, y, x0, x1 - x0, std::int64_t{1});
  };
  for (std::int64_t y = yBegin; y < fullBegin; ++y) clippedRow(y);
  if (fullBegin < fullEnd)
    block(base + fullBegin * raster.pitch, fullBegin, std::int64_t{0}, sw, fullEnd - fullBegin);
  for (std::int64_t y = std::max(fullEnd, yBegin); y < yEnd; ++y) clippedRow(y);
}

// The first and one-past-last index of the cells a footprint can touch, clipped to the buffer;
// empty (first >= last) when it touches none.
struct IndexSpan {
  std::int64_t first;
  std::int64_t last;
};

inline IndexSpan ClippedSpan(const LinearRaster& raster, std::int64_t base, std::int64_t sw,
                             std::int64_t sh) {
  if (sw <= 0 || sh <= 0 || base >= raster.count) return {0, 0};
  const std::int64_t end = base + (sh - 1) * raster.pitch + sw;  // base < count keeps this in range
  return {std::max<std::int64_t>(0, base), std::min(raster.count, end)};
}

// For a run of n footprints at base, base + 1, ..., the range [kBegin, kEnd) of copies k that can
// touch the buffer; the others lie wholly outside it and are skipped without changing the result.
struct CopyRange {
  std::int64_t kBegin;
  std::int64_t kEnd;
};

inline CopyRange ClippedCopies(const LinearRaster& raster, std::int64_t base, std::int64_t n,
                               std::int64_t sw, std::int64_t sh) {
  if (n <= 0 || sw <= 0 || sh <= 0 || base >= raster.count) return {0, 0};
  // Copy k's last cell is base + k + (sh - 1) x pitch + sw - 1; it must reach index 0.
  const std::int64_t lastOffset = (sh - 1) * raster.pitch + sw - 1;
  const std::int64_t kBegin = std::max<std::int64_t>(0, -(base + lastOffset));
  // Copy k's first cell, base + k, must lie before count.
  const std::int64_t kEnd = std::min(n, raster.count - base);
  return {kBegin, std::max(kBegin, kEnd)};
}

}  // namespace Vantor::detail
