#include <VantorLibCpp/VantorLibCpp.h>

#include "fixtures/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using VantorLib::Aperture;

TEST(Aperture, WeightsAreRowByRowAndWritable) {
  Aperture ap({3, 2}, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(ap.Size(), (Imaging::Size{3, 2}));
  EXPECT_EQ(ap.Pixels(0, 0), 1);
  EXPECT_EQ(ap.Pixels(2, 0), 3);
  EXPECT_EQ(ap.Pixels(0, 1), 4);
  EXPECT_EQ(ap.Pixels(2, 1), 6);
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
  EXPECT_THROW_WITH(Aperture({1 << 20, 1 << 20}), std::bad_alloc, "1048576 x 1048576");

  Aperture ap({3, 2});
  const Aperture& constant = ap;
  const struct {
    int x, y;
    const char* fragment;
  } outside[] = {{-1, 0, "(-1, 0)"}, {3, 0, "(3, 0)"}, {0, 2, "(0, 2)"}, {0, -5, "(0, -5)"}};
  for (const auto& c : outside) {
    EXPECT_THROW_WITH(constant.Pixels(c.x, c.y), std::out_of_range, c.fragment);
    EXPECT_THROW_WITH(ap.Pixels(c.x, c.y) = 1.0, std::out_of_range, c.fragment);
  }
}

}  // namespace
