/*
 * Checks the aperture as a value type: its row-by-row layout, independent copies, error messages
 * and the state a move leaves behind. The later tests pass emptied apertures to the stamps and
 * buffers of both renderers, which must treat them as having no weights.
 */
#include <VantorLibCpp/VantorLibCpp.h>

#include "fixtures/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace {

using VantorLib::Aperture;

TEST(Aperture, WeightsAreRowByRowAndWritable) {
  Aperture ap({3, 2}, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(ap.Size(), (Imaging::Size{3, 2}));
  EXPECT_EQ(ap.Pixels(0, 0), 1);
  EXPECT_EQ(ap.Pixels(2, 0), 3);
  EXPECT_EQ(ap.Pixels(0, 1), 4);
  EXPECT_EQ(ap.Pixels(2, 1), 6);
  // Column 1 of row 1 in a width of 3 is element 1 * 3 + 1 = 4.
  EXPECT_EQ(ap.Data()[4], 5);

  Aperture copy = ap;
  ap.Pixels(1, 1) = 0.25;
  EXPECT_EQ(ap.Data()[4], 0.25);
  EXPECT_EQ(copy.Pixels(1, 1), 5) << "a copy is a value of its own";

  const Aperture zeros({2, 2});
  for (int i = 0; i < 4; ++i) EXPECT_EQ(zeros.Data()[i], 0.0);
  const Aperture empty({0, 5});
  EXPECT_EQ(empty.Size(), (Imaging::Size{0, 5}));
}

TEST(Aperture, Errors) {
  EXPECT_THROW_WITH(Aperture({-1, 2}), std::invalid_argument, "-1 x 2");
  EXPECT_THROW_WITH(Aperture({2, -3}, {}), std::invalid_argument, "2 x -3");
  EXPECT_THROW_WITH(Aperture({2, 2}, {1, 2, 3}), std::invalid_argument, "3 weights");
  // The count is 2^40, too large for 32 bits, so a product formed in int would miss the limit.
  EXPECT_THROW_WITH(Aperture({1 << 20, 1 << 20}), std::bad_alloc, "1048576 x 1048576");

  Aperture ap({3, 2});
  const Aperture& constant = ap;
  // Each coordinate needs its own check: (3, 0) would land on element 3, which exists but belongs
  // to the next row. Both the const and the writable accessor are tried.
  const struct {
    int x, y;
    const char* fragment;
  } outside[] = {{-1, 0, "(-1, 0)"}, {3, 0, "(3, 0)"}, {0, 2, "(0, 2)"}, {0, -5, "(0, -5)"}};
  for (const auto& c : outside) {
    EXPECT_THROW_WITH(constant.Pixels(c.x, c.y), std::out_of_range, c.fragment);
    EXPECT_THROW_WITH(ap.Pixels(c.x, c.y) = 1.0, std::out_of_range, c.fragment);
  }
}

TEST(Aperture, AMovedFromApertureIsAnEmptyOneThatEveryReaderAgreesWith) {
  Aperture source({2, 2}, {1, 2, 3, 4});
  Aperture moved(std::move(source));
  EXPECT_EQ(moved.Pixels(1, 1), 4);
  Aperture assigned({1, 1});
  assigned = std::move(moved);
  // The two moves in a row emptied both objects, one by construction and one by assignment.
  for (const Aperture* from : {&source, &moved}) {  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(from->Size(), (Imaging::Size{0, 0}));
    EXPECT_THROW_WITH(from->Pixels(0, 0), std::out_of_range, "(0, 0)");
    const VantorLibCpp::ApertureStampCpp stamp(3, *from);
    // The stamp keeps its own width of 3 and takes only the height, now 0, from the aperture.
    EXPECT_EQ(stamp.Size(), (Imaging::Size{3, 0}));
    const VantorLibCppInt::ApertureStampCppInt fixedStamp(3, *from);
    EXPECT_EQ(fixedStamp.Size(), (Imaging::Size{3, 0}));
  }
  EXPECT_EQ(assigned.Pixels(0, 1), 3);

  Aperture self({1, 2}, {0.5, 0.25});
  // Moving through a reference avoids the compiler's self-move warning.
  Aperture& alias = self;
  self = std::move(alias);
  EXPECT_EQ(self.Size(), (Imaging::Size{1, 2}));
  EXPECT_EQ(self.Pixels(0, 1), 0.25) << "moving onto itself keeps the aperture";
}

TEST(Aperture, BuffersStillHoldingAMovedFromAperturePaintNothing) {
  Aperture ap({2, 2}, {1, 1, 1, 1});
  VantorLibCpp::PixelOutBufferCpp floating(ap, 4, 2, 4);
  VantorLibCppInt::PixelOutBufferCppInt fixed(ap, 4, 2, 4);
  // The move must come after both buffers are built: they met a 2 x 2 aperture and have to cope
  // with its being empty when they paint.
  const Aperture taken(std::move(ap));
  floating.ClearBuffers();
  fixed.ClearBuffers();
  floating.AddPixel({3, 3}, 1, 1, 1);
  floating.AddPixels({3, 3}, 9, 1, 1, 1);  // longer than the table: footprints of the aperture
  fixed.AddPixels({3, 3}, 9, 1, 1, 1);
  floating.BuffersToImage();
  fixed.BuffersToImage();
  // A cleared image is all zero bytes, so a single nonzero byte would reveal painting with the old
  // weights.
  for (const auto& image : {floating.Image(), fixed.Image()}) {
    const auto bytes = testsupport::ImageBytes(image);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }));
  }
  EXPECT_EQ(taken.Size(), (Imaging::Size{2, 2}));
}

}  // namespace
