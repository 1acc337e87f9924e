// The picture's internals: the window's shift of planes, band flags and fixed-point bounds; the
// planes a grey picture holds; the halo the window keeps.
#include "buffer/ChannelPlanes.h"
#include "fixed_renderer/AccumulatorBounds.h"
#include "picture/PictureCore.h"

#include "fixtures/PictureSession.h"
#include "fixtures/Workloads.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace {

using Vantor::detail::ChannelPlanes;
using Vantor::detail::IndexSpan;
using VantorLib::Arithmetic;
using VantorLib::Channels;

constexpr std::size_t kBand = ChannelPlanes<std::int32_t>::kBandCells;
constexpr std::size_t kCells = 3 * kBand + 100;

// Shifts by less than a band, by whole bands, by more, by everything and past it.
const std::size_t kShifts[] = {1,         100,           kBand - 1,  kBand,  kBand + 1,
                               2 * kBand, 2 * kBand + 5, kCells - 1, kCells, kCells + 7};

// After a shift every kept cell holds its value, every entering one reads as zero, and every
// band holding a cell that had changed since the image last showed it is marked changed again.
TEST(ChannelPlanesShift, KeepsEveryCellAndMarksEveryBandItsChangedCellsReach) {
  for (const std::size_t shift : kShifts) {
    SCOPED_TRACE("shift " + std::to_string(shift));
    std::mt19937_64 rng(shift);
    ChannelPlanes<std::int32_t> planes(kCells, 2);
    std::vector<std::int32_t> value(kCells, 0);
    std::vector<bool> changed(kCells, false);
    const auto paint = [&](std::size_t cell) {
      planes.PrepareForPaint(
          IndexSpan{static_cast<std::int64_t>(cell), static_cast<std::int64_t>(cell) + 1},
          [](std::size_t) {});
      value[cell] = static_cast<std::int32_t>(cell) + 1;
      for (std::size_t c = 0; c < 2; ++c) planes.Plane(c)[cell] = value[cell];
    };
    // Band 0 painted and shown; then a few cells of bands 1 and 3 painted after; band 2, between
    // them, never painted: pending.
    for (const std::size_t cell : {std::size_t{5}, kBand - 1}) paint(cell);
    planes.TakeChanges(false, [](std::size_t, std::size_t, bool) {});
    for (const std::size_t cell : {kBand + 3, 3 * kBand + 99, 3 * kBand}) {
      paint(cell);
      changed[cell] = true;
    }
    planes.Shift(shift);
    std::vector<std::int32_t> read(kCells, -1);
    planes.ForEachRun(0, kCells, [&](std::size_t first, std::size_t count, bool zero) {
      for (std::size_t i = first; i < first + count; ++i) read[i] = zero ? 0 : planes.Plane(1)[i];
    });
    for (std::size_t i = 0; i < kCells; ++i) {
      const std::int32_t want = i + shift < kCells ? value[i + shift] : 0;
      ASSERT_EQ(read[i], want) << "cell " << i;
    }
    std::set<std::size_t> marked;
    planes.TakeChanges(false, [&](std::size_t first, std::size_t count, bool) {
      for (std::size_t i = first; i < first + count; ++i) marked.insert(i);
    });
    for (std::size_t i = 0; i + shift < kCells; ++i) {
      if (changed[i + shift]) {
        EXPECT_TRUE(marked.count(i)) << "changed cell " << i << " unmarked";
      }
    }
  }
}

// A band's bound after a shift covers every cell it now holds: where a cell from a band near the
// limit lands, the plain add is no longer proven exact; where only entering cells are, it is.
TEST(AccumulatorBoundsShift, EachBandBoundsEveryCellItNowHolds) {
  constexpr std::uint64_t kNearLimit = 2147483000;
  for (const std::size_t shift : kShifts) {
    SCOPED_TRACE("shift " + std::to_string(shift));
    VantorLibCppInt::detail::AccumulatorBounds bounds(kCells, ChannelPlanes<int>::kBandShift);
    bounds.Grow(1, kNearLimit);  // band 1 near the limit
    bounds.Shift(kCells, shift);
    for (std::size_t band = 0; band * kBand < kCells; ++band) {
      const std::size_t first = band * kBand, last = std::min(kCells, first + kBand);
      // Old cells first + shift .. last - 1 + shift; those of old band 1 are near the limit.
      const bool holdsBandOne = first + shift < 2 * kBand && last + shift > kBand;
      VantorLibCppInt::detail::AccumulatorBounds probe = bounds;
      const bool plain =
          VantorLibCppInt::detail::AccumulatorBounds::Plain(probe.Grow(band, 1000), 1000);
      EXPECT_EQ(plain, !holdsBandOne) << "band " << band;
    }
  }
}

// A grey picture holds one accumulator plane, a colour one three; the window's bytes show it.
TEST(PictureCore, AGreyPictureHoldsOnePlane) {
  const VantorLib::Aperture ap = workloads::GaussianAperture(6, 6, 1.5);
  for (const Arithmetic a : {Arithmetic::Float, Arithmetic::Fixed}) {
    const VantorLib::detail::PictureCore grey(ap, 1280, 4, 64, a, Channels::Grey);
    const VantorLib::detail::PictureCore colour(ap, 1280, 4, 64, a, Channels::Colour);
    EXPECT_EQ(grey.PlaneCount(), 1u);
    EXPECT_EQ(colour.PlaneCount(), 3u);
    // The planes are allocated in whole 2 MiB pages, which this window's grey plane rounds up the
    // most.
    EXPECT_LT(grey.WindowBytes() * 2, colour.WindowBytes());
  }
}

// What each window row costs, as documented: float 9 bytes a cell grey (one 8-byte accumulator,
// 1 byte out) against 28 colour (three, 4 out), fixed 5 against 16. A window line adds 2 rh rows
// (the window holds twice what is open), each of `pitch` cells: the columns, or for rows of 512
// bytes or more an odd number of cache lines. Between two windows whose planes are whole 4 KiB
// pages and whole bands of 4096 cells, under 2 MiB (no huge-page rounding), the window's bytes
// differ by exactly those cells at that price plus 16 bytes a band.
TEST(PictureCore, EachWindowCellCostsTheDocumentedBytes) {
  const VantorLib::Aperture ap = workloads::GaussianAperture(4, 4, 1.0);
  constexpr std::int32_t kRh = 4;
  constexpr std::int64_t kRowsAdded = 2 * (127 - 63) * kRh;  // 63 window lines, then 127
  const struct {
    Arithmetic arithmetic;
    Channels channels;
    std::uint64_t bytesACell;
    std::int32_t columns;
    std::int64_t pitch;
  } cases[] = {
      {Arithmetic::Float, Channels::Grey, 9, 32, 32},     // 256-byte rows: no padding
      {Arithmetic::Float, Channels::Colour, 28, 32, 32},  //
      {Arithmetic::Float, Channels::Grey, 9, 64, 72},     // 512 bytes: 9 cache lines
      {Arithmetic::Float, Channels::Colour, 28, 64, 72},  //
      {Arithmetic::Fixed, Channels::Grey, 5, 64, 64},     // 256-byte rows
      {Arithmetic::Fixed, Channels::Colour, 16, 64, 64},  //
      {Arithmetic::Fixed, Channels::Grey, 5, 128, 144},   // 512 bytes: 9 cache lines
      {Arithmetic::Fixed, Channels::Colour, 16, 128, 144},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.arithmetic == Arithmetic::Float ? "float " : "fixed ")
                                      << (c.channels == Channels::Grey ? "grey, " : "colour, ")
                                      << c.columns << " columns");
    const VantorLib::detail::PictureCore shorter(ap, c.columns, kRh, 63, c.arithmetic, c.channels);
    const VantorLib::detail::PictureCore longer(ap, c.columns, kRh, 127, c.arithmetic, c.channels);
    const auto cells = static_cast<std::uint64_t>(c.pitch * kRowsAdded);
    ASSERT_EQ(cells % 4096, 0u) << "whole bands";
    EXPECT_EQ(longer.WindowBytes() - shorter.WindowBytes(),
              cells * c.bytesACell + cells / 4096 * 16);
    // The whole window, its halo rows too: those cells at that price, their bands, and little
    // more: each plane's 1088-byte offset from the next, 12 bytes a column (a row's bytes out and
    // its bookkeeping), and under 8 KiB for the spot's footprint and stamps.
    const auto held = static_cast<std::uint64_t>(c.pitch * 2 * (63 * kRh + ap.Size().Height));
    const std::uint64_t floor = held * c.bytesACell + held / 4096 * 16;
    const std::uint64_t planes = c.channels == Channels::Grey ? 1 : 3;
    EXPECT_GE(shorter.WindowBytes(), floor);
    EXPECT_LE(shorter.WindowBytes(), floor + planes * 1088 + 12 * std::uint64_t(c.columns) + 8192);
  }
}

// The public interface over a core, so the sessions can run on one built with a test halo.
class CorePicture {
 public:
  CorePicture(const picturesession::Geometry& g, std::int32_t window, Arithmetic a,
              std::int64_t haloShortRows)
      : core_(g.aperture, g.columns, g.rasterHeight, window, a,
              g.grey ? Channels::Grey : Channels::Colour) {
    VantorLib::detail::PictureCoreTestAccess::ShortenHalo(core_, haloShortRows);
  }
  std::int32_t WindowLines() const { return core_.WindowLines(); }
  std::int64_t FirstOpenLine() const { return core_.FirstOpenLine(); }
  void Paint(std::int64_t line, std::int32_t column, std::int32_t n, double R, double G, double B) {
    const double v[3] = {R, G, B};
    core_.Paint(line, column, n, v, Channels::Colour);
  }
  void Paint(std::int64_t line, std::int32_t column, std::int32_t n, double v) {
    core_.Paint(line, column, n, &v, Channels::Grey);
  }
  void PaintLine(std::int64_t line, std::int32_t column, const double* s, std::size_t count) {
    core_.PaintLine(line, column, s, count);
  }
  void FinishLines(std::int64_t line, VantorLib::RowLayout layout,
                   const VantorLib::Picture::RowSink& sink) {
    core_.FinishLines(line, layout, sink);
  }
  void Finish(std::int64_t lines, VantorLib::RowLayout layout,
              const VantorLib::Picture::RowSink& sink) {
    core_.Finish(lines, layout, sink);
  }
  VantorLib::RowRange Convert() { return core_.Convert(); }

 private:
  VantorLib::detail::PictureCore core_;
};

// Paged through one-line windows, a picture equals the whole one only with the halo its spots
// need: one line less, and rows are handed out before the next line's spots have reached them.
TEST(PictureCore, AHaloOneLineShortLeavesSeams) {
  std::mt19937_64 rng(3);
  for (const Arithmetic a : {Arithmetic::Float, Arithmetic::Fixed}) {
    const std::int32_t rh = 3;
    const picturesession::Geometry g{workloads::GaussianAperture(5, 3 * rh, 2.0), 30, rh, 10,
                                     false};
    const picturesession::Session s = picturesession::MakeSession(rng, g, 0);
    const auto run = [&](std::int32_t window, std::int64_t short_) {
      CorePicture p(g, window, a, short_);
      std::vector<std::vector<std::uint8_t>> rows;
      for (const auto& r : picturesession::Run<CorePicture>(p, s)) {
        rows.push_back(picturesession::AsRgb(r));
      }
      return rows;
    };
    const auto whole = run(10, 0);
    EXPECT_EQ(run(1, 0), whole);
    EXPECT_NE(run(1, rh), whole);
  }
}

}  // namespace
