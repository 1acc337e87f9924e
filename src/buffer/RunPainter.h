// Painting a run of n spots, one column apart, for the buffers and the pictures alike: the four
// decisions every run takes, in this order, and the loops of the planes they end in.
//
//   1. a run of the stamp table whose padded rows lie wholly inside, rows disjoint, with values
//      whose padding is exact: the stamp's padded rows, no clipping work, one kernel call;
//   2. any other run of the table: the stamp, clipped;
//   3. a longer run whose footprints all lie inside: a row of the run at a time;
//   4. else footprint by footprint.
//
// RunPainter<A, Planes, Painter> holds the decisions, the stamp table and the planes' loops for
// arithmetic A (its traits, beside each renderer) and one plane or three. The class deriving from
// it, `Painter`, brings what differs: the clipping geometry (the buffers' linear index, which
// wraps a footprint row into the next row, or a picture's rows and columns, which never wrap) and
// where a single footprint's weights come from (the aperture as it is now, or a copy):
//
//   bool Inside(at, width, height)         rows of `width` cells from `at` lie wholly inside
//   std::int64_t Index(at)                 the cell of `at`
//   std::int64_t Pitch()                   cells from one row to the next
//   T* Plane(c)                            plane c's first cell
//   bool PlainAddProven(span, inc)         readies the cells of `span` for a call adding at most
//                                          `inc` to a cell; whether the plain add is exact there
//   void PaintClipped(at, rows, values)    decision 2
//   bool PaintLongRunInside(at, n, values) decision 3; false, painting nothing, where it does not
//                                          apply
//   void PaintFootprints(at, n, values)    decision 4
#pragma once

#include <VantorLibCpp/aperture/Aperture.h>

#include "buffer/LinearClip.h"
#include "buffer/RunContract.h"
#include "buffer/StampTable.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace Vantor::detail {

// A call's values, one a plane, as the kernels take them, with the largest magnitude among them
// and whether adding 0 x each leaves a sum as it is.
template <class A, std::size_t Planes>
struct PlaneValues {
  typename A::Value v[3];
  std::uint64_t maxAbs;
  bool paddingExact;

  static PlaneValues From(const double* values) {
    PlaneValues out{};
    out.paddingExact = true;
    for (std::size_t c = 0; c < Planes; ++c) {
      out.paddingExact = out.paddingExact && A::PaddingExact(values[c]);
      out.v[c] = A::Scale(values[c]);
      out.maxAbs = std::max(out.maxAbs, A::Magnitude(out.v[c]));
    }
    return out;
  }
};

template <class A, std::size_t Planes, class Painter>
class RunPainter {
 public:
  static_assert(Planes == 1 || Planes == 3);
  using T = typename A::Cell;
  // A loop for blocks of rows: one plane or three.
  using BlockFn = std::conditional_t<Planes == 1, typename A::Block1Fn, typename A::BlockFn>;
  using Rows = StampRows<A, BlockFn>;
  using Values = PlaneValues<A, Planes>;

  // The run of n spots whose first footprint's top-left cell is `at`, with `values` (one a
  // plane); `operation` names the call in errors: std::out_of_range for a negative n. The first
  // decision is taken here, inline; the others out of line.
  template <class Place>
  void PaintRunAt(const char* operation, Place at, std::int32_t n, const double* values) {
    if (!PaintStampInside(at, n, values)) PaintRunElsewhere(operation, at, n, values);
  }

  // The first decision alone: paints the run and returns true where its stamp's padded rows lie
  // wholly inside with values whose padding is exact; else paints nothing and returns false, for
  // PaintRunElsewhere. A painter whose place is larger than two registers calls the two itself,
  // building the place again out of line, so the inline path keeps it in registers.
  template <class Place>
  [[gnu::always_inline]] bool PaintStampInside(const Place& at, std::int32_t n,
                                               const double* values) {
    // One compare for 1 <= n <= the stamps that cover cells: n - 1 wraps for n <= 0.
    const std::size_t entry = static_cast<std::size_t>(static_cast<std::int64_t>(n) - 1);
    if (entry >= stampsWithCells_) return false;
    const Rows& s = stamps_[entry];
    if (!Self().Inside(at, s.paddedWidth, s.height)) return false;
    const Values v = Values::From(values);
    if (!v.paddingExact) return false;
    PaintInside(Self().Index(at), s, v);
    return true;
  }

  // The stamp table, stamps[i - 1] with i repetitions; the benchmarks replay a frame's kernel
  // calls from it.
  const std::vector<Rows>& Stamps() const { return stamps_; }

  // The loop for whole padded rows `width` cells wide.
  static BlockFn UnrolledFor(std::size_t width) {
    if constexpr (Planes == 1) {
      return A::Unrolled1For(width);
    } else {
      return A::UnrolledFor(width);
    }
  }

 protected:
  RunPainter() = default;

  // Builds the stamp table; after the painter's geometry is checked.
  void BuildStamps(const VantorLib::Aperture& aperture, std::int32_t rasterHeight) {
    stamps_ = BuildStampTable<Rows>(aperture, rasterHeight, UnrolledFor);
    // Every stamp covers cells, or (an aperture without cells) none does; a stamp without cells
    // would have an empty span, so only those with cells take the first decision.
    const bool allCover = std::all_of(stamps_.begin(), stamps_.end(), [](const Rows& s) {
      return s.paddedWidth > 0 && s.height > 0;
    });
    stampsWithCells_ = allCover ? stamps_.size() : 0;
  }

  // Padded rows `s` from cell `first` on, all of them inside, rows disjoint, with values whose
  // padding is exact: decision 1, and a single footprint's where it lies inside.
  void PaintInside(std::int64_t first, const Rows& s, const Values& v) {
    const IndexSpan span{first, first + (s.height - 1) * Self().Pitch() + s.paddedWidth};
    // Both factors are below 2^31, so their product fits.
    const bool plain = Self().PlainAddProven(span, s.maxAbs * v.maxAbs);
    AddRows(plain ? s.unrolled : BlockKernel(false), static_cast<std::size_t>(first),
            s.padded.data(), static_cast<std::size_t>(s.paddedWidth),
            static_cast<std::size_t>(s.height), v);
  }

  // The loop for any block of rows, plain or saturating (floating point is always plain).
  BlockFn BlockKernel(bool plain) const {
    if constexpr (Planes == 1) {
      return A::Block1Kernel(kernels_, plain);
    } else {
      return A::BlockKernel(kernels_, plain);
    }
  }

  // `rows` rows of `width` weights from `w` (row pitch `width`) added at cell `at` with `kernel`.
  void AddRows(BlockFn kernel, std::size_t at, const T* w, std::size_t width, std::size_t rows,
               const Values& v) {
    const auto pitch = static_cast<std::ptrdiff_t>(Self().Pitch());
    if constexpr (Planes == 1) {
      kernel(Self().Plane(0) + at, pitch, w, width, rows, v.v[0]);
    } else {
      kernel(Self().Plane(0) + at, Self().Plane(1) + at, Self().Plane(2) + at, pitch, w, width,
             rows, v.v[0], v.v[1], v.v[2]);
    }
  }

  // A long run's footprints wholly inside, rows disjoint, a row of the run at a time (three
  // planes): `rows` rows of apW weights from `w`, footprint k's top-left cell at `at` + k.
  void RunRows(std::size_t at, const T* w, std::size_t apW, std::size_t rows, std::size_t n,
               const Values& v, bool plain) {
    static_assert(Planes == 3);
    A::RunKernel(kernels_, plain)(Self().Plane(0) + at, Self().Plane(1) + at, Self().Plane(2) + at,
                                  static_cast<std::ptrdiff_t>(Self().Pitch()), w, apW, rows, n,
                                  v.v[0], v.v[1], v.v[2]);
  }

  const typename A::Kernels& kernels_ = A::ActiveKernels();

  // Decisions 2 to 4, and the runs that paint nothing.
  template <class Place>
  [[gnu::noinline]] void PaintRunElsewhere(const char* operation, Place at, std::int32_t n,
                                           const double* values) {
    const RunPath path = ChooseRunPath(operation, n, stamps_.size());
    if (path == RunPath::Nothing) return;
    const Values v = Values::From(values);
    if (path == RunPath::Stamp) {
      Self().PaintClipped(at, stamps_[static_cast<std::size_t>(n) - 1], v);
      return;
    }
    if (Self().PaintLongRunInside(at, n, v)) return;
    Self().PaintFootprints(at, n, v);
  }

 private:
  Painter& Self() { return static_cast<Painter&>(*this); }

  std::vector<Rows> stamps_;  // stamps_[n - 1]: the run of n
  // The table's length where its stamps cover cells, else 0: one compare on the inline path.
  std::size_t stampsWithCells_ = 0;
};

}  // namespace Vantor::detail
