// Construction when memory runs out: an allocator that fails at the k-th allocation, for every k
// the constructor makes, must give std::bad_alloc and leave nothing allocated. And geometry over
// the size limit must fail before anything large is even asked for.
//
// This binary replaces the global allocation functions (fixtures/CountingAllocator.h), so it
// stands alone.
#include <VantorLibCpp/VantorLibCpp.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "fixtures/CountingAllocator.h"

namespace {

// Runs `construct` with the k-th allocation failing, for k = 1, 2, ... until it succeeds; every
// failure must be std::bad_alloc with nothing left allocated. Returns how many allocations a
// successful construction makes.
template <class Construct>
long EveryFailurePoint(Construct construct) {
  for (long k = 1;; ++k) {
    gLog = AllocationLog{true, k, 0, 0, 0};
    bool failed = false;
    try {
      construct();
    } catch (const std::bad_alloc&) {
      failed = true;
    } catch (...) {
      gLog.armed = false;
      ADD_FAILURE() << "allocation " << k << ": not std::bad_alloc";
      return -1;
    }
    gLog.armed = false;
    EXPECT_EQ(gLog.live, 0) << "allocation " << k << " failing leaked " << gLog.live << " blocks";
    if (!failed) return gLog.count;
    if (k > 100000) {
      ADD_FAILURE() << "never succeeded";
      return -1;
    }
  }
}

// Built before any test arms the log, so it is not counted as a leak.
const VantorLib::Aperture gSpot({3, 3}, {0.25, 0.5, 0.25, 0.5, 1, 0.5, 0.25, 0.5, 0.25});
const VantorLib::Aperture& Spot() {
  return gSpot;
}

TEST(AllocationFailure, FloatBufferConstructionLeaksNothing) {
  const long allocations = EveryFailurePoint([] {
    VantorLibCpp::PixelOutBufferCpp buffer(Spot(), 8, 3, 4);
    buffer.ClearBuffers();
  });
  EXPECT_GT(allocations, 5) << "the buffer, its arrays, image and stamps";
}

TEST(AllocationFailure, FixedBufferConstructionLeaksNothing) {
  EXPECT_GT(
      EveryFailurePoint([] { VantorLibCppInt::PixelOutBufferCppInt buffer(Spot(), 8, 3, 4); }), 5);
}

TEST(AllocationFailure, StampsApertureAndBitmapLeakNothing) {
  EXPECT_GE(EveryFailurePoint([] { VantorLibCpp::ApertureStampCpp stamp(5, Spot()); }), 1);
  EXPECT_GE(EveryFailurePoint([] { VantorLibCppInt::ApertureStampCppInt stamp(5, Spot()); }), 1);
  EXPECT_GE(EveryFailurePoint([] { VantorLib::Aperture aperture({4, 4}); }), 1);
  EXPECT_GE(
      EveryFailurePoint([] { Imaging::Bitmap bitmap(9, 7, Imaging::PixelFormat::Format32bppRgb); }),
      1);
}

TEST(AllocationFailure, AFailedLongRunPaintsNothing) {
  // A run longer than the stamp table needs the fixed buffer's scratch row of scaled weights.
  VantorLibCppInt::PixelOutBufferCppInt buffer(Spot(), 8, 1, 4);
  buffer.ClearBuffers();
  gLog = AllocationLog{true, 1, 0, 0, 0};
  EXPECT_THROW(buffer.AddPixels({1, 1}, 5, 1, 1, 1), std::bad_alloc);
  gLog.armed = false;
  buffer.BuffersToImage();
  const auto image = buffer.Image();
  auto data =
      image->LockBits(Imaging::Rectangle({0, 0}, {image->Width(), image->Height()}),
                      Imaging::ImageLockMode::ReadOnly, Imaging::PixelFormat::Format32bppRgb);
  const auto* bytes = static_cast<const std::uint8_t*>(data.Scan0);
  long lit = 0;
  for (int i = 0; i < image->Width() * image->Height() * 4; ++i) lit += bytes[i] != 0;
  image->UnlockBits(data);
  EXPECT_EQ(lit, 0);
  buffer.AddPixels({1, 1}, 5, 1, 1, 1);  // and with memory it works
}

TEST(AllocationFailure, ALongRunOfAnyApertureAllocatesABoundedScratch) {
  VantorLib::Aperture ap = gSpot;
  VantorLibCpp::PixelOutBufferCpp floating(ap, 8, 1, 4);
  VantorLibCppInt::PixelOutBufferCppInt fixed(ap, 8, 1, 4);
  for (const Imaging::Size size : {Imaging::Size{1024, 1024}, Imaging::Size{1 << 21, 1}}) {
    ap = VantorLib::BoxAperture(size);  // 8 MiB and 16 MiB of weights, outgrowing both buffers
    gLog = AllocationLog{true, 0, 0, 0, 0};
    floating.AddPixels({1, 1}, 2, 0.5, 0.5, 0.5);
    fixed.AddPixels({1, 1}, 2, 0.5, 0.5, 0.5);
    gLog.armed = false;
    EXPECT_LE(gLog.largest, std::size_t{1} << 20) << size.Width << " x " << size.Height;
  }
}

TEST(AllocationFailure, PictureConstructionLeaksNothing) {
  using VantorLib::Arithmetic;
  using VantorLib::Channels;
  for (const Arithmetic a : {Arithmetic::Float, Arithmetic::Fixed}) {
    for (const Channels c : {Channels::Colour, Channels::Grey}) {
      EXPECT_GT(EveryFailurePoint([&] { VantorLib::Picture picture(Spot(), 7, 3, 2, a, c); }), 5);
    }
  }
}

// Painting, finishing and the live view allocate nothing: the window has all it needs.
TEST(AllocationFailure, APictureAllocatesNothingOnceBuilt) {
  VantorLib::Picture picture(Spot(), 40, 3, 2, VantorLib::Arithmetic::Fixed);
  const VantorLib::Picture::RowSink sink = [](std::int64_t, const std::uint8_t*, std::size_t) {};
  const double samples[6] = {0.5, 0.5, 0.5, 1, 0, 1};
  std::uint8_t rows[4 * 40 * 2];
  gLog = AllocationLog{true, 0, 0, 0, 0};
  for (std::int64_t line = 0; line < 20; ++line) {
    picture.Paint(line, 3, 4, 0.25, 0.5, 1.0);
    picture.Paint(line, -2, 50, 1.0, 0.5, 0.25);
    picture.PaintLine(line, 30, samples, 6);
    picture.Convert();
    picture.CopyRows(picture.HeldRows().First, 2, VantorLib::RowLayout::Bgrx32, rows, sizeof rows,
                     4 * 40);
    picture.FinishLines(line, VantorLib::RowLayout::Rgb24, sink);
    picture.SetGain(line % 2 == 0 ? 1.0 : 0.75);  // a gain divides into no new memory either
  }
  // Finishing far past the window hands out its rows one by one from what the window holds:
  // memory does not grow with the rows handed out.
  std::int64_t handedOut = 0;
  const VantorLib::Picture::RowSink count = [&](std::int64_t, const std::uint8_t*, std::size_t) {
    ++handedOut;
  };
  picture.FinishLines(100000, VantorLib::RowLayout::Bgrx32, count);
  picture.Finish(200000, VantorLib::RowLayout::Rgb24, count);
  gLog.armed = false;
  EXPECT_EQ(gLog.count, 0);
  EXPECT_EQ(picture.FinishedRows(), 600000);
  EXPECT_GT(handedOut, 599900);
}

TEST(AllocationFailure, GeometryOverTheLimitFailsBeforeAllocatingAnythingLarge) {
  for (const auto& [spl, rh, lines] :
       {std::tuple{20000, 1, 20000}, std::tuple{0, 300000, 0}, std::tuple{100000, 1, 100000}}) {
    gLog = AllocationLog{true, 0, 0, 0, 0};
    EXPECT_THROW(VantorLibCpp::PixelOutBufferCpp(Spot(), spl, rh, lines), std::bad_alloc);
    EXPECT_THROW(VantorLibCppInt::PixelOutBufferCppInt(Spot(), spl, rh, lines), std::bad_alloc);
    if (spl > 0) {  // a picture's window of that many lines, as wide as the buffer's image
      EXPECT_THROW(VantorLib::Picture(Spot(), spl, rh, lines), std::bad_alloc);
    }
    gLog.armed = false;
    EXPECT_LT(gLog.largest, std::size_t{1} << 16) << spl << " x " << rh << " x " << lines;
    EXPECT_EQ(gLog.live, 0);
  }
}

}  // namespace
