// The memory behind a Picture: the accumulators of a window of rows, one plane for grey or three
// for colour, the bytes of their last conversion, and the painting and conversion of both
// arithmetics. What the window holds and where rows go in and out is PictureCore's business; this
// room only paints where it is told, clipped to the picture's columns and to the rows it may touch.
//
// A row of the window is `columns` cells, with no margin: a footprint is clipped to the columns
// cell by cell, so nothing ever wraps into the next row, and the cells it keeps receive exactly
// the additions the renderers' buffers give them, in the same order. Rows lie `pitch` cells apart
// (RowPitch): `columns`, or for long rows a few more, so a footprint's rows spread over the
// cache's sets; the cells past the columns are never painted and stay zero.
#pragma once

#include <VantorLibCpp/aperture/Aperture.h>
#include <VantorLibCpp/picture/Picture.h>

#include "buffer/ChannelPlanes.h"
#include "buffer/LinearClip.h"
#include "buffer/RunPainter.h"
#include "buffer/StampTable.h"
#include "fixed_renderer/AccumulatorBounds.h"
#include "fixed_renderer/FixedArithmetic.h"
#include "fixed_renderer/FixedKernels.h"
#include "fixed_renderer/FixedPoint.h"
#include "float_renderer/FloatArithmetic.h"
#include "float_renderer/FloatKernels.h"
#include "picture/Enumerations.h"
#include "support/CheckedMath.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace VantorLib::detail {

// Rows [first, last) of the window that a call may paint; the rest of a footprint is dropped.
struct RowClip {
  std::int64_t first;
  std::int64_t last;
};

// A window of `rows` rows of `columns` cells. Positions are window cells: (left, top) is a
// footprint's top-left cell, either possibly outside the window.
class PictureWindow {
 public:
  virtual ~PictureWindow() = default;

  // A run of n spots (n >= 1) exactly as the buffer's AddPixels paints it: its stamp for n below
  // the table's length, else n footprints one column apart. `values` holds one value a plane.
  virtual void PaintRun(std::int64_t top, std::int64_t left, std::int32_t n, const double* values,
                        const RowClip& clip) = 0;
  // `spots` single spots at columns left, left + 1, ..., each with its values (one a plane) from
  // `samples` in turn, exactly as the float buffer's AddPixel and the fixed one's
  // AddPixels(p, 1, ...) paint one.
  virtual void PaintSpots(std::int64_t top, std::int64_t left, const double* samples,
                          std::size_t spots, const RowClip& clip) = 0;
  // Row `row` converted from the accumulators now, in `layout`: columns x its bytes a pixel, valid
  // until the next call on the window.
  virtual const std::uint8_t* ConvertRow(std::int64_t row, RowLayout layout) = 0;
  // Converts into the window's bytes every cell changed since the last call; returns the rows
  // [first, last) converted (empty when none).
  virtual std::pair<std::int64_t, std::int64_t> ConvertChanges() = 0;
  // Row `row` of the window's bytes, as the last ConvertChanges left it, into `out` in `layout`.
  virtual void CopyConvertedRow(std::int64_t row, RowLayout layout, std::uint8_t* out) const = 0;
  // Drops the first `rows` rows and moves the rest up; the rows entering at the bottom are zero.
  virtual void Shift(std::int64_t rows) = 0;
  // The rows from the first on that may hold paint: every row from it on is zero.
  virtual std::int64_t PaintedRows() const = 0;
  // Accumulator planes held: 1 for grey, 3 for colour.
  virtual std::size_t PlaneCount() const = 0;
};

// What each arithmetic brings (its cells, kernels, stamps, scaling and pad width): the traits
// beside each renderer, which its buffer uses too.
using VantorLibCpp::detail::FloatArithmetic;
using VantorLibCppInt::detail::FixedArithmetic;

// The cells from one row of the window to the next, for rows of `columns` cells of `cellBytes`.
// A footprint walks apH rows at once in each plane: rows whose distance is an even number of
// cache lines (512 doubles is 4096 bytes, a whole way of a set-associative cache) share a few
// cache sets and evict one another. Rows of 512 bytes or more therefore span an odd number of
// 64-byte lines, which spreads consecutive rows over every set; shorter rows lie back to back.
constexpr std::int64_t RowPitch(std::int64_t columns, std::int64_t cellBytes) {
  constexpr std::int64_t kLineBytes = 64;
  if (columns * cellBytes < 512) return columns;
  const std::int64_t lines = Vantor::detail::RoundUp(columns * cellBytes, kLineBytes) / kLineBytes;
  return (lines | 1) * (kLineBytes / cellBytes);
}

// Bytes a window of this geometry allocates (without the fixed bookkeeping every object has).
// Saturates instead of overflowing.
template <class A>
std::uint64_t PictureWindowBytes(Imaging::Size aperture, std::int32_t columns,
                                 std::int32_t rasterHeight, std::uint64_t rows,
                                 std::size_t planes) {
  using Vantor::detail::SaturatingAdd;
  using Vantor::detail::SaturatingMul;
  const auto pitch = static_cast<std::uint64_t>(RowPitch(columns, sizeof(typename A::Cell)));
  const std::uint64_t cells = SaturatingMul(pitch, rows);
  const std::uint64_t apCells =
      static_cast<std::uint64_t>(aperture.Width) * static_cast<std::uint64_t>(aperture.Height);
  std::uint64_t bytes = Vantor::detail::ChannelPlanes<typename A::Cell>::BytesFor(cells, planes);
  bytes = SaturatingAdd(bytes, SaturatingMul(cells, planes == 1 ? 1 : 4));  // converted bytes
  // The converted row and the row repacked into a layout.
  bytes = SaturatingAdd(bytes, SaturatingMul(static_cast<std::uint64_t>(columns),
                                             static_cast<std::uint64_t>(4 + kWidestLayoutBytes)));
  const std::uint64_t cellBytes = sizeof(typename A::Cell);
  const auto pad = static_cast<std::uint64_t>(A::kPadCells);
  // The single footprint, plain and padded.
  bytes = SaturatingAdd(
      bytes, SaturatingMul(SaturatingAdd(SaturatingMul(2, apCells),
                                         pad * static_cast<std::uint64_t>(aperture.Height)),
                           cellBytes));
  // The longest stamp while it is built, ...
  bytes =
      SaturatingAdd(bytes, SaturatingMul(static_cast<std::uint64_t>(aperture.Width) +
                                             2 * static_cast<std::uint64_t>(rasterHeight),
                                         static_cast<std::uint64_t>(aperture.Height) * cellBytes));
  // ... and the table: each stamp's rows plain and padded, and each entry's upkeep (the entry and
  // its two heap blocks, 32 bytes of allocator bookkeeping each).
  return SaturatingAdd(
      bytes, Vantor::detail::StampTableBytes(aperture, rasterHeight, cellBytes, pad, 128 + 2 * 32));
}

// Where a run's first footprint goes: its top-left cell (left, top), and the rows it may paint.
struct WindowPlace {
  std::int64_t top, left;
  RowClip clip;
};

// `Planes`: 1 (grey) or 3 (colour), fixed at compile time so the paths have no branch on it. Runs
// go through the shared run painter, with the window's rows and columns as its geometry and a copy
// of the aperture as its single footprint.
template <class A, std::size_t Planes>
class Window final : public PictureWindow,
                     private Vantor::detail::RunPainter<A, Planes, Window<A, Planes>> {
  using Painter = Vantor::detail::RunPainter<A, Planes, Window<A, Planes>>;
  friend Painter;
  using T = typename A::Cell;
  using V = typename A::Value;
  // A footprint's weights, plain and padded, with their largest magnitude and the loop for whole
  // padded rows; one value a plane.
  using StampRows = typename Painter::Rows;
  using Values = typename Painter::Values;
  using Painter::AddRows;
  using Painter::BlockKernel;
  using Painter::kernels_;
  using Painter::PaintInside;
  using Painter::PaintRunElsewhere;
  using Painter::RunRows;
  using Painter::UnrolledFor;

 public:
  static_assert(Planes == 1 || Planes == 3);
  static constexpr bool kGrey = Planes == 1;

  Window(const Aperture& aperture, std::int32_t columns, std::int32_t rasterHeight,
         std::int64_t rows)
      : columns_(columns),
        pitch_(RowPitch(columns, sizeof(T))),
        rows_(rows),
        cells_(static_cast<std::size_t>(pitch_ * rows)),
        planes_(cells_, Planes),
        bounds_(A::kFixed ? cells_ : 0, PlaneSet::kBandShift),
        converted_(std::make_unique_for_overwrite<std::uint8_t[]>(cells_ * kBytesPerCell)),
        convertedRow_(static_cast<std::size_t>(columns) * kBytesPerCell, 0),
        layoutRow_(static_cast<std::size_t>(columns) * static_cast<std::size_t>(kWidestLayoutBytes),
                   0) {
    const Imaging::Size ap = aperture.Size();
    apW_ = ap.Width;
    apH_ = ap.Height;
    footprint_ = StampRows(apW_, apH_, [&](std::int64_t x, std::int64_t y) {
      return A::Weight(aperture.Data()[y * apW_ + x]);
    });
    // Whole padded rows go through the loop unrolled for their width, chosen once.
    footprint_.unrolled = UnrolledFor(static_cast<std::size_t>(footprint_.paddedWidth));
    this->BuildStamps(aperture, rasterHeight);
  }

  void PaintRun(std::int64_t top, std::int64_t left, std::int32_t n, const double* values,
                const RowClip& clip) override {
    if (!this->PaintStampInside(WindowPlace{top, left, clip}, n, values)) {
      PaintRunOutOfLine(top, left, n, values, clip);
    }
  }

  void PaintSpots(std::int64_t top, std::int64_t left, const double* samples, std::size_t spots,
                  const RowClip& clip) override {
    constexpr std::size_t stride = Planes;
    // Only the spots whose footprint meets the columns paint anything.
    const auto first = static_cast<std::size_t>(std::max<std::int64_t>(0, 1 - apW_ - left));
    const auto end = static_cast<std::size_t>(std::min<std::uint64_t>(
        spots, static_cast<std::uint64_t>(std::max<std::int64_t>(0, columns_ - left))));
    if constexpr (kGrey) {
      if (first < end) PaintGreyLine(top, left, samples, first, end, clip);
      return;
    }
    // Spot by spot, each as a single Paint paints it: without clipping work where its padded rows
    // lie wholly inside.
    const bool rowsInside = RowsInside(top, clip);
    for (std::size_t i = first; i < end; ++i) {
      const std::int64_t at = left + static_cast<std::int64_t>(i);
      const Values v = Values::From(samples + i * stride);
      if (rowsInside && v.paddingExact && ColumnsInside(at, footprint_.paddedWidth)) {
        PaintInside(top * pitch_ + at, footprint_, v);
      } else {
        PaintBlock(top, at, footprint_, v, clip);
      }
    }
  }

  const std::uint8_t* ConvertRow(std::int64_t row, RowLayout layout) override {
    const auto first = static_cast<std::size_t>(row * pitch_);
    const auto count = static_cast<std::size_t>(columns_);
    std::uint8_t* const bytes = convertedRow_.data();
    planes_.ForEachRun(first, first + count, [&](std::size_t at, std::size_t n, bool zero) {
      ConvertCells(bytes + (at - first) * kBytesPerCell, at, n, zero);
    });
    if (IsConvertedForm(layout)) return bytes;
    Repack(bytes, layout, layoutRow_.data(), count);
    return layoutRow_.data();
  }

  std::pair<std::int64_t, std::int64_t> ConvertChanges() override {
    std::size_t lo = cells_, hi = 0;
    std::uint8_t* const out = converted_.get();
    planes_.TakeChanges(false, [&](std::size_t first, std::size_t count, bool zero) {
      lo = std::min(lo, first);
      hi = std::max(hi, first + count);
      // The bands come in increasing order: the cells between the written ones and these show
      // zero, and are written so first; so are these where not written yet, as the colour
      // conversion keeps every pixel's fourth byte, which is 0.
      const std::size_t end = first + count;
      if (end > convertedEnd_) {
        const std::size_t to = kGrey ? std::max(first, convertedEnd_) : end;
        std::memset(out + convertedEnd_ * kBytesPerCell, 0, (to - convertedEnd_) * kBytesPerCell);
        convertedEnd_ = end;
      }
      ConvertCells(out + first * kBytesPerCell, first, count, zero);
    });
    // The written bytes end with a whole row, so a row is either written or zero.
    const auto w = static_cast<std::size_t>(pitch_);
    const std::size_t rowEnd = std::min(cells_, (convertedEnd_ + w - 1) / w * w);
    std::memset(out + convertedEnd_ * kBytesPerCell, 0, (rowEnd - convertedEnd_) * kBytesPerCell);
    convertedEnd_ = rowEnd;
    if (lo >= hi) return {0, 0};
    return {static_cast<std::int64_t>(lo / w), static_cast<std::int64_t>((hi + w - 1) / w)};
  }

  void CopyConvertedRow(std::int64_t row, RowLayout layout, std::uint8_t* out) const override {
    const auto count = static_cast<std::size_t>(columns_);
    const auto first = static_cast<std::size_t>(row * pitch_);
    if (first >= convertedEnd_) {
      std::memset(out, 0, count * static_cast<std::size_t>(Info(layout).bytes));
      return;
    }
    const std::uint8_t* const src = converted_.get() + first * kBytesPerCell;
    if (IsConvertedForm(layout)) {
      std::memcpy(out, src, kBytesPerCell * count);
    } else {
      Repack(src, layout, out, count);
    }
  }

  void Shift(std::int64_t rows) override {
    if (rows <= 0) return;
    const std::size_t cells = rows >= rows_ ? cells_ : static_cast<std::size_t>(rows * pitch_);
    planes_.Shift(cells);
    if constexpr (A::kFixed) bounds_.Shift(cells_, cells);
    // Only the converted bytes written move; the rows entering, like every row past them, show
    // zero without being written (a picture nobody views live never writes them at all).
    std::uint8_t* const bytes = converted_.get();
    const std::size_t moved = convertedEnd_ > cells ? convertedEnd_ - cells : 0;
    std::memmove(bytes, bytes + cells * kBytesPerCell, moved * kBytesPerCell);
    convertedEnd_ = moved;
  }

  std::int64_t PaintedRows() const override {
    const auto end = static_cast<std::int64_t>(planes_.WrittenEnd());
    return (end + pitch_ - 1) / pitch_;
  }

  std::size_t PlaneCount() const override { return Planes; }

 private:
  using PlaneSet = Vantor::detail::ChannelPlanes<T>;
  static constexpr std::size_t kBytesPerCell = kGrey ? 1 : 4;  // converted: grey or Bgrx32

  static std::uint64_t Magnitude(T v) { return A::Magnitude(v); }

  // A run the stamp's padded rows do not take, with its place built here: a place is four
  // words, passed in memory, so building it inline would store it on every call.
  [[gnu::noinline]] void PaintRunOutOfLine(std::int64_t top, std::int64_t left, std::int32_t n,
                                           const double* values, const RowClip& clip) {
    this->PaintRunElsewhere("Picture::Paint", WindowPlace{top, left, clip}, n, values);
  }

  // The painter's geometry: a window's rows and columns, which never wrap.
  bool Inside(const WindowPlace& at, std::int64_t width, std::int64_t height) const {
    return at.top >= at.clip.first && at.top + height <= at.clip.last &&
           ColumnsInside(at.left, width);
  }
  std::int64_t Index(const WindowPlace& at) const { return at.top * pitch_ + at.left; }
  std::int64_t Pitch() const { return pitch_; }
  T* Plane(std::size_t c) { return planes_.Plane(c); }
  void PaintClipped(const WindowPlace& at, const StampRows& s, const Values& v) {
    PaintBlock(at.top, at.left, s, v, at.clip);
  }
  bool PaintLongRunInside(const WindowPlace& at, std::int32_t n, const Values& v) {
    if constexpr (kGrey) {
      return false;
    } else {
      return PaintRunInside(at.top, at.left, n, v, at.clip);
    }
  }
  // Footprint by footprint from the copy of the aperture; the copies wholly outside the columns
  // paint nothing and are skipped.
  void PaintFootprints(const WindowPlace& at, std::int32_t n, const Values& v) {
    const std::int64_t kBegin = std::max<std::int64_t>(0, 1 - apW_ - at.left);
    const std::int64_t kEnd = std::min<std::int64_t>(n, columns_ - at.left);
    for (std::int64_t k = kBegin; k < kEnd; ++k) {
      PaintBlock(at.top, at.left + k, footprint_, v, at.clip);
    }
  }

  // Whether a footprint covers any cell: an aperture without cells paints nothing, and the paths
  // without clipping work take none (its span would be empty).
  bool HasCells() const { return apW_ > 0 && apH_ > 0; }
  // Whether a footprint of cells whose top row is `top` lies wholly inside the rows `clip` lets
  // a call paint.
  bool RowsInside(std::int64_t top, const RowClip& clip) const {
    return HasCells() && top >= clip.first && top + apH_ <= clip.last;
  }
  // Whether cells left .. left + width - 1 of a row lie inside the columns.
  bool ColumnsInside(std::int64_t left, std::int64_t width) const {
    return left >= 0 && width <= columns_ - left;
  }

  // Whether the plain add is proven exact for a call adding at most `inc` in magnitude to a cell
  // of `span`, after readying those cells to be painted: fixed point grows the bands' bounds in
  // the pass that readies them; floating point is always plain.
  bool PlainAddProven(const Vantor::detail::IndexSpan& span, std::uint64_t inc) {
    if constexpr (A::kFixed) {
      std::uint64_t largest = 0;
      planes_.PrepareForPaint(
          span, [&](std::size_t band) { largest = std::max(largest, bounds_.Grow(band, inc)); });
      return VantorLibCppInt::detail::AccumulatorBounds::Plain(largest, inc);
    } else {
      (void)inc;
      planes_.PrepareForPaint(span, [](std::size_t) {});
      return true;
    }
  }

  // A colour run longer than the stamp table whose footprints all lie inside the columns, with
  // values whose padding is exact: its rows clipped to `clip` and painted a row of the run at a
  // time, each cell taking the footprints' additions in their order, as footprint by footprint
  // gives them. False, painting nothing, for every other run.
  bool PaintRunInside(std::int64_t top, std::int64_t left, std::int32_t n, const Values& v,
                      const RowClip& clip) {
    const std::int64_t width = apW_ + n - 1;
    if (!v.paddingExact || !HasCells() || !ColumnsInside(left, width)) return false;
    if (static_cast<std::uint64_t>(apW_) > A::RunWidest(kernels_)) return false;
    const std::int64_t r0 = std::max<std::int64_t>(0, clip.first - top);
    const std::int64_t r1 = std::min<std::int64_t>(apH_, clip.last - top);
    if (r0 >= r1) return true;
    const std::int64_t rows = r1 - r0;
    const std::int64_t first = (top + r0) * pitch_ + left;
    const Vantor::detail::IndexSpan span{first, first + (rows - 1) * pitch_ + width};
    const auto at = static_cast<std::size_t>(first);
    const T* const w = footprint_.weights.data() + r0 * apW_;
    // A cell takes at most min(n, apW) of the footprints' additions.
    const bool plain = PlainAddProven(
        span,
        Vantor::detail::SaturatingMul(footprint_.maxAbs * v.maxAbs,
                                      static_cast<std::uint64_t>(std::min<std::int64_t>(n, apW_))));
    RunRows(at, w, static_cast<std::size_t>(apW_), static_cast<std::size_t>(rows),
            static_cast<std::size_t>(n), v, plain);
    return true;
  }

  // Paints a footprint (top-left cell at (left, top)) clipped to the columns and to `clip`; the
  // cells inside get one addition each. Where its padded rows fit inside the row and adding 0 is
  // exact, they are painted instead, so the kernels take whole vectors without tails.
  void PaintBlock(std::int64_t top, std::int64_t left, const StampRows& s, const Values& v,
                  RowClip clip) {
    const std::int64_t r0 = std::max<std::int64_t>(0, clip.first - top);
    const std::int64_t r1 = std::min<std::int64_t>(apH_, clip.last - top);
    const bool padded = v.paddingExact && ColumnsInside(left, s.paddedWidth);
    const T* const weights = padded ? s.padded.data() : s.weights.data();
    const std::int64_t sw = padded ? s.paddedWidth : s.width;
    const std::int64_t c0 = std::max<std::int64_t>(0, -left);
    const std::int64_t c1 = std::min<std::int64_t>(sw, columns_ - left);
    if (c0 >= c1 || r0 >= r1) return;
    const std::int64_t length = c1 - c0;
    const std::int64_t rows = r1 - r0;
    const std::int64_t first = (top + r0) * pitch_ + left + c0;
    const Vantor::detail::IndexSpan span{first, first + (rows - 1) * pitch_ + length};
    const T* const w = weights + r0 * sw + c0;
    // Both factors are below 2^31, so their product fits; rows never overlap (length <= columns).
    const bool plain = PlainAddProven(span, s.maxAbs * v.maxAbs);
    // Rows wholly inside the columns are one block; clipped ones go a row at a time, as the
    // weights then lie further apart than the cells painted.
    if (padded && length == sw && plain) {
      AddRows(s.unrolled, static_cast<std::size_t>(first), w, static_cast<std::size_t>(sw),
              static_cast<std::size_t>(rows), v);
      return;
    }
    const auto kernel = BlockKernel(plain);
    const std::int64_t blockRows = length == sw ? rows : 1;
    for (std::int64_t y = 0; y < rows; y += blockRows) {
      AddRows(kernel, static_cast<std::size_t>(first + y * pitch_), w + y * sw,
              static_cast<std::size_t>(length), static_cast<std::size_t>(blockRows), v);
    }
  }

  // Spots first .. end - 1 of a grey line, a footprint row at a time: each cell adds what every
  // spot reaching it brings, spot by spot in order, so it gets the additions one spot at a time
  // gives it, in the same order, without each spot waiting on the previous one's stores.
  void PaintGreyLine(std::int64_t top, std::int64_t left, const double* samples, std::size_t first,
                     std::size_t end, RowClip clip) {
    if constexpr (A::kFixed) {
      PaintFixedGreyLine(top, left, samples, first, end, clip);
    } else {
      PaintFloatGreyLine(top, left, samples, first, end, clip);
    }
  }

  // Fixed point, a block of spots at a time: their values scaled as a single spot scales them,
  // and the block's cells readied once. A cell takes at most min(spots, apW) of the additions, so
  // the block is plain where its bands' bounds prove that many free of overflow; else each
  // addition saturates, as the spot by spot path's do.
  void PaintFixedGreyLine(std::int64_t top, std::int64_t left, const double* samples,
                          std::size_t first, std::size_t end, RowClip clip) {
    const std::int64_t r0 = std::max<std::int64_t>(0, clip.first - top);
    const std::int64_t r1 = std::min<std::int64_t>(apH_, clip.last - top);
    if (r0 >= r1 || !HasCells()) return;
    constexpr std::size_t kBlockSpots = 256;
    V values[kBlockSpots];
    for (std::size_t b0 = first; b0 < end; b0 += kBlockSpots) {
      const std::size_t n = std::min(kBlockSpots, end - b0);
      std::uint64_t largest = 0;
      for (std::size_t k = 0; k < n; ++k) {
        values[k] = A::Scale(samples[b0 + k]);
        largest = std::max(largest, Magnitude(values[k]));
      }
      const auto i0 = static_cast<std::int64_t>(b0);
      const auto i1 = static_cast<std::int64_t>(b0 + n);
      const std::int64_t lo = std::max<std::int64_t>(0, left + i0);
      const std::int64_t hi = std::min<std::int64_t>(columns_, left + i1 - 1 + apW_);
      if (lo >= hi) continue;
      const Vantor::detail::IndexSpan span{(top + r0) * pitch_ + lo, (top + r1 - 1) * pitch_ + hi};
      const bool plain = PlainAddProven(
          span, Vantor::detail::SaturatingMul(
                    footprint_.maxAbs * largest,
                    static_cast<std::uint64_t>(std::min<std::int64_t>(i1 - i0, apW_))));
      const auto add =
          plain ? kernels_.accumulateScaledPlain1 : kernels_.accumulateScaledSaturating1;
      const auto addLine =
          plain ? kernels_.accumulateLinePlain1 : kernels_.accumulateLineSaturating1;
      // Cells mid0 .. mid1 - 1 take every footprint column from a spot of the block: there each
      // cell sums its additions in a register; the cells at the block's ends go a footprint
      // column at a time, clipped to their spots.
      const std::int64_t mid0 = std::min(hi, std::max(lo, left + i0 + apW_ - 1));
      const std::int64_t mid1 = std::max(mid0, std::min(hi, left + i1));
      const auto byColumn = [&](T* row, const T* w, std::int64_t from, std::int64_t to) {
        // Column x of the footprint, from the right: spot i reaches cell left + i + x with it.
        for (std::int64_t x = apW_ - 1; x >= 0 && from < to; --x) {
          const std::int64_t c0 = std::max(from, left + i0 + x);
          const std::int64_t c1 = std::min(to, left + i1 + x);
          if (c0 < c1) {
            add(row + c0, values + (c0 - left - x - i0), static_cast<std::size_t>(c1 - c0), w[x]);
          }
        }
      };
      for (std::int64_t y = r0; y < r1; ++y) {
        T* const row = planes_.Plane(0) + (top + y) * pitch_;
        const T* const w = footprint_.weights.data() + y * apW_;
        byColumn(row, w, lo, mid0);
        if (mid0 < mid1) {
          addLine(row + mid0, values + (mid0 - left - (apW_ - 1) - i0),
                  static_cast<std::size_t>(mid1 - mid0), w, static_cast<std::size_t>(apW_));
        }
        byColumn(row, w, mid1, hi);
      }
    }
  }

  void PaintFloatGreyLine(std::int64_t top, std::int64_t left, const double* samples,
                          std::size_t first, std::size_t end, RowClip clip) {
    const std::int64_t r0 = std::max<std::int64_t>(0, clip.first - top);
    const std::int64_t r1 = std::min<std::int64_t>(apH_, clip.last - top);
    const auto i0 = static_cast<std::int64_t>(first);
    const auto i1 = static_cast<std::int64_t>(end);
    const std::int64_t lo = std::max<std::int64_t>(0, left + i0);
    const std::int64_t hi = std::min<std::int64_t>(columns_, left + i1 - 1 + apW_);
    if (r0 >= r1 || lo >= hi) return;
    const Vantor::detail::IndexSpan span{(top + r0) * pitch_ + lo, (top + r1 - 1) * pitch_ + hi};
    planes_.PrepareForPaint(span, [](std::size_t) {});
    for (std::int64_t y = r0; y < r1; ++y) {
      double* const row = planes_.Plane(0) + (top + y) * pitch_;
      const double* const w = footprint_.weights.data() + y * apW_;
      // Column x of the footprint, from the right: spot i reaches cell left + i + x with it.
      for (std::int64_t x = apW_ - 1; x >= 0; --x) {
        const std::int64_t c0 = std::max<std::int64_t>(0, left + i0 + x);
        const std::int64_t c1 = std::min<std::int64_t>(columns_, left + i1 + x);
        if (c0 < c1) {
          kernels_.accumulateScaled1(row + c0, samples + (c0 - left - x),
                                     static_cast<std::size_t>(c1 - c0), w[x]);
        }
      }
    }
  }

  // Cells at .. at + n - 1 converted into `dst` (kBytesPerCell a cell); all zero when `zero`,
  // their memory then not read. Every byte this window converts into has its fourth byte 0, so
  // zero cells are all-zero bytes.
  void ConvertCells(std::uint8_t* dst, std::size_t at, std::size_t n, bool zero) {
    if (zero) {
      std::memset(dst, 0, n * kBytesPerCell);
    } else if constexpr (kGrey) {
      kernels_.convertGrey(dst, planes_.Plane(0) + at, n);
    } else {
      kernels_.convert(dst, planes_.Plane(0) + at, planes_.Plane(1) + at, planes_.Plane(2) + at, n);
    }
  }

  // Whether rows in `layout` are the converted bytes as they are: Bgrx32 for colour, Grey8 for
  // grey.
  static bool IsConvertedForm(RowLayout layout) {
    const RowLayoutInfo& info = Info(layout);
    return kGrey ? info.grey && info.bytes == 1 : info.IsBgrx();
  }

  // `count` converted pixels into `layout`, as its table entry places their bytes.
  static void Repack(const std::uint8_t* src, RowLayout layout, std::uint8_t* out,
                     std::size_t count) {
    const auto index = static_cast<std::size_t>(layout);
    (kGrey ? kRepackFromGrey[index] : kRepackFromBgrx[index])(src, out, count);
  }

  std::int64_t columns_;
  std::int64_t pitch_;  // cells from one row to the next: RowPitch(columns_)
  std::int64_t rows_;
  std::size_t cells_;
  std::int64_t apW_ = 0, apH_ = 0;
  PlaneSet planes_;
  VantorLibCppInt::detail::AccumulatorBounds bounds_;  // fixed point only; empty for float
  std::unique_ptr<std::uint8_t[]> converted_;          // 1 byte a cell for grey, 4 for colour
  // converted_ holds what the last conversions wrote below this cell (a row's start); the rows
  // from it on show zero and their bytes are not written yet.
  std::size_t convertedEnd_ = 0;
  std::vector<std::uint8_t> convertedRow_;  // one row converted (kBytesPerCell a pixel)
  std::vector<std::uint8_t> layoutRow_;     // the same row repacked into a layout
  StampRows footprint_;                     // the aperture as a single spot paints it
};

}  // namespace VantorLib::detail
