// The fixed-point buffer: what only it does (saturation, long runs against their stamps and the
// aperture as it is now, the longest run), every image byte against the oracle. What both buffers
// do alike is in buffer_oracle_test.cpp.
#include <VantorLibCpp/VantorLibCpp.h>

#include "fixtures/BufferPair.h"
#include "fixtures/TestSupport.h"
#include "oracle/ReferenceRenderer.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using bufferpair::FixedPair;
using testsupport::ImageBytes;
using testsupport::PixelAt;
using VantorLib::Aperture;
using VantorLibCppInt::PixelOutBufferCppInt;

// Bright light piles up: a cell driven past the 32-bit range stays white instead of wrapping dark,
// and a later negative call starts from the clamped value.
TEST(FixedBuffer, AccumulationSaturatesInsteadOfWrapping) {
  const Aperture ap({3, 3}, std::vector<double>(9, 1.0));
  FixedPair pair(ap, 4, 4, 4);
  // 700 calls of 765 x 25500 each pass 2^31 many times over.
  for (int i = 0; i < 700; ++i) pair.AddPixels({2, 2}, 7, 100.0, 100.0, 100.0);
  auto bytes = pair.Check();
  EXPECT_EQ(PixelAt(bytes, pair.Width(), 4, 3), (std::vector<int>{255, 255, 255}));
  pair.AddPixels({2, 2}, 7, -40000.0, -1e300, 0.0);
  bytes = pair.Check();
  EXPECT_EQ(PixelAt(bytes, pair.Width(), 4, 3)[1], 0);
  EXPECT_EQ(PixelAt(bytes, pair.Width(), 4, 3)[0], 255);
}

TEST(FixedBuffer, LongRunsArePaintedAndAddWhatTheirStampWould) {
  std::mt19937_64 rng(17);
  const Aperture ap = testsupport::RandomAperture(rng, 3, 2);
  // rasterHeight 2: stamps 1 .. 3; rasterHeight 4: stamps 1 .. 7. A run of 5 is long in the first
  // buffer and stamped in the second; both images must show the same pixels where they overlap.
  PixelOutBufferCppInt shortTable(ap, 10, 2, 4), longTable(ap, 5, 4, 2);
  ASSERT_EQ(shortTable.Image()->Width(), longTable.Image()->Width());
  for (auto* buffer : {&shortTable, &longTable}) {
    buffer->ClearBuffers();
    buffer->AddPixels({2, 1}, 5, 0.9, 0.5, 0.25);
    buffer->BuffersToImage();
  }
  const auto a = ImageBytes(shortTable.Image());
  const auto b = ImageBytes(longTable.Image());
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(a, b);
  EXPECT_GT(PixelAt(a, shortTable.Image()->Width(), 4, 1)[2], 0) << "the long run was painted";

  for (std::int32_t n : {4, 5, 9, 40}) {
    FixedPair pair(ap, 10, 2, 4);
    pair.AddPixels({1, 2}, n, 0.7, 0.3, 0.9);
    pair.Check();
  }
}

TEST(FixedBuffer, LongRunsSeeApertureChanges) {
  Aperture ap({1, 1}, {1.0});
  FixedPair pair(ap, 8, 1, 2);  // stamps for 1 only
  ap.Pixels(0, 0) = 0.5;
  pair.AddPixels({0, 0}, 3, 1, 1, 1);  // long: the aperture as it is now
  pair.AddPixels({0, 1}, 1, 1, 1, 1);  // stamped: the aperture as it was
  const auto bytes = pair.Check();
  EXPECT_EQ(PixelAt(bytes, pair.Width(), 0, 0)[2], 126);  // 127 x 255 >> 8
  EXPECT_EQ(PixelAt(bytes, pair.Width(), 0, 1)[2], 254);
}

// The longest run there is, ending just inside the picture: only its last footprints show.
TEST(FixedBuffer, TheLongestRunShowsOnlyItsLastFootprints) {
  std::mt19937_64 rng(2);
  const Aperture ap = testsupport::RandomAperture(rng, 4, 3);
  const std::int32_t big = std::numeric_limits<std::int32_t>::max();
  PixelOutBufferCppInt buffer(ap, 2, 2, 2);
  oracle::FixedBuffer reference(ap, 2, 2, 2);
  buffer.ClearBuffers();
  reference.ClearBuffers();
  buffer.AddPixels({-(big - 2), 2}, big, 1.0, 0.5, 0.25);
  reference.AddPixels({-40, 2}, 42, 1.0, 0.5, 0.25);  // x = -40 .. 1 covers all that can show
  buffer.BuffersToImage();
  EXPECT_EQ(testsupport::FirstDifference(ImageBytes(buffer.Image()), reference.Image(),
                                         reference.Size().Width),
            "");
}

}  // namespace
