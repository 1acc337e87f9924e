/*
 * Pins down the imaging types: the geometry structs compare by value, a fresh bitmap is zeroed,
 * and pixels are reached by locking. LockBits hands out a BitmapData whose Scan0 points into the
 * bitmap's own memory, so what one lock writes a later lock reads, and UnlockBits takes that data
 * back to end the lock. A bitmap holds one lock at a time, and Dispose may come while it is held.
 * The error cases match the exception type and a fragment of its message, and several then try
 * another call to show that the state did not change.
 */
#include <VantorLibCpp/VantorLibCpp.h>

#include "fixtures/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using Imaging::Bitmap;
using Imaging::ImageLockMode;
using Imaging::PixelFormat;
using Imaging::Rectangle;

TEST(Geometry, ValueTypesCompareByValue) {
  EXPECT_EQ((Imaging::Size{3, 4}), (Imaging::Size{3, 4}));
  EXPECT_NE((Imaging::Size{3, 4}), (Imaging::Size{4, 3}));
  EXPECT_EQ(Imaging::Point{}, (Imaging::Point{0, 0}));
  EXPECT_NE((Imaging::Point{1, 2}), (Imaging::Point{2, 1}));
  const Rectangle r(Imaging::Point{1, 2}, Imaging::Size{3, 4});
  EXPECT_EQ(r.X, 1);
  EXPECT_EQ(r.Y, 2);
  EXPECT_EQ(r.Width, 3);
  EXPECT_EQ(r.Height, 4);
  EXPECT_EQ(Rectangle(), Rectangle(Imaging::Point{}, Imaging::Size{}));
  // Comparing the raw numbers makes a renumbered enumerator fail here, although code that uses the
  // names would still compile.
  EXPECT_EQ(static_cast<std::int32_t>(PixelFormat::Format32bppRgb), 0x22009);
  EXPECT_EQ(static_cast<std::int32_t>(ImageLockMode::WriteOnly), 2);
}

TEST(Bitmap, NewBitmapIsZeroAndTightlyPacked) {
  Bitmap bitmap(5, 3, PixelFormat::Format32bppRgb);
  EXPECT_EQ(bitmap.Width(), 5);
  EXPECT_EQ(bitmap.Height(), 3);
  EXPECT_EQ(bitmap.PixelFormat(), PixelFormat::Format32bppRgb);
  EXPECT_FALSE(bitmap.IsDisposed());
  const auto bytes = workloads::ReadBitmap(bitmap);
  // Vector equality covers the length too: 5 x 3 pixels of 4 bytes are 60 bytes, with no padding
  // between rows.
  EXPECT_EQ(bytes, std::vector<std::uint8_t>(5 * 3 * 4, 0));
}

TEST(Bitmap, LockGivesTheRectanglesTopLeftAndTheBitmapsStride) {
  Bitmap bitmap(6, 4, PixelFormat::Format32bppRgb);
  auto whole = bitmap.LockBits(Rectangle({0, 0}, {6, 4}), ImageLockMode::WriteOnly,
                               PixelFormat::Format32bppRgb);
  EXPECT_EQ(whole.Stride, 24);
  EXPECT_EQ(whole.Width, 6);
  EXPECT_EQ(whole.Height, 4);
  auto* top = static_cast<std::uint8_t*>(whole.Scan0);
  // Row 2 starts at byte 48 and pixel 3 lies 12 further on, so byte 1 of that pixel is at 61.
  top[2 * 24 + 3 * 4 + 1] = 77;  // green of pixel (3, 2)
  bitmap.UnlockBits(whole);
  EXPECT_EQ(whole.Scan0, nullptr);

  auto part = bitmap.LockBits(Rectangle({3, 2}, {2, 1}), ImageLockMode::ReadOnly,
                              PixelFormat::Format32bppRgb);
  EXPECT_EQ(part.Stride, 24);
  EXPECT_EQ(part.Width, 2);
  // Scan0 already points at pixel (3, 2), so its green is byte 1. Stepping down a row still takes
  // the whole bitmap's 24 bytes, not the 2 x 4 = 8 of the locked part.
  EXPECT_EQ(static_cast<std::uint8_t*>(part.Scan0)[1], 77);
  bitmap.UnlockBits(part);
}

TEST(Bitmap, ConstructionErrors) {
  const auto bad = static_cast<PixelFormat>(0x26200A);
  EXPECT_THROW_WITH(Bitmap(0, 1, PixelFormat::Format32bppRgb), std::invalid_argument, "0 x 1");
  EXPECT_THROW_WITH(Bitmap(4, -2, PixelFormat::Format32bppRgb), std::invalid_argument, "4 x -2");
  EXPECT_THROW_WITH(Bitmap(4, 4, bad), std::invalid_argument, "26200a");
  // A row whose byte count does not fit a 32-bit stride, and a picture over the size limit.
  EXPECT_THROW_WITH(
      Bitmap(std::numeric_limits<std::int32_t>::max(), 1, PixelFormat::Format32bppRgb),
      std::bad_alloc, "2147483647 x 1");
  // Each row fits here, at 65536 x 4 = 262144 bytes; it is the total of 2^34 bytes that is
  // refused.
  EXPECT_THROW_WITH(Bitmap(65536, 65536, PixelFormat::Format32bppRgb), std::bad_alloc,
                    "65536 x 65536");
}

TEST(Bitmap, LockErrorsLeaveTheBitmapUsable) {
  Bitmap bitmap(4, 3, PixelFormat::Format32bppRgb);
  const PixelFormat rgb = PixelFormat::Format32bppRgb;
  struct Case {
    Rectangle rect;
    const char* fragment;
  };
  // The bitmap is 4 x 3, so x 3 + width 2 = 5 is past the right edge and y 2 + height 2 = 4 is
  // past the bottom. In the last rectangle x + width overflows 32 bits; a wrapped, negative sum
  // would slip through a plain comparison with the bitmap's width.
  const Case outside[] = {
      {Rectangle({-1, 0}, {2, 2}), "(-1, 0, 2 x 2)"},
      {Rectangle({0, -1}, {2, 2}), "(0, -1"},
      {Rectangle({3, 0}, {2, 1}), "(3, 0, 2 x 1)"},
      {Rectangle({0, 2}, {1, 2}), "(0, 2, 1 x 2)"},
      {Rectangle({0, 0}, {0, 1}), "0 x 1"},
      {Rectangle({0, 0}, {4, 0}), "4 x 0"},
      {Rectangle({std::numeric_limits<std::int32_t>::max(), 0}, {2, 1}), "2147483647"},
  };
  for (const Case& c : outside) {
    EXPECT_THROW_WITH(bitmap.LockBits(c.rect, ImageLockMode::ReadWrite, rgb), std::invalid_argument,
                      c.fragment);
  }
  EXPECT_THROW_WITH(bitmap.LockBits(Rectangle({0, 0}, {4, 3}), static_cast<ImageLockMode>(7), rgb),
                    std::invalid_argument, "7");
  EXPECT_THROW_WITH(bitmap.LockBits(Rectangle({0, 0}, {4, 3}), ImageLockMode::ReadOnly,
                                    static_cast<PixelFormat>(0x21808)),
                    std::invalid_argument, "21808");
  Imaging::BitmapData none;
  EXPECT_THROW_WITH(bitmap.UnlockBits(none), std::logic_error, "not locked");

  // This lock can succeed only if none of the refused calls above left one behind.
  auto data = bitmap.LockBits(Rectangle({0, 0}, {4, 3}), ImageLockMode::ReadOnly, rgb);
  EXPECT_THROW_WITH(bitmap.LockBits(Rectangle({0, 0}, {1, 1}), ImageLockMode::ReadOnly, rgb),
                    std::logic_error, "already locked");
  bitmap.UnlockBits(data);
  auto again = bitmap.LockBits(Rectangle({0, 0}, {4, 3}), ImageLockMode::ReadOnly, rgb);
  bitmap.UnlockBits(again);
}

TEST(Bitmap, OnlyTheCurrentLocksDataEndsIt) {
  const auto rgb = PixelFormat::Format32bppRgb;
  Bitmap bitmap(4, 3, rgb), other(4, 3, rgb);
  const Imaging::BitmapData data =
      bitmap.LockBits(Rectangle({1, 1}, {2, 2}), ImageLockMode::ReadOnly, rgb);
  Imaging::BitmapData otherData =
      other.LockBits(Rectangle({1, 1}, {2, 2}), ImageLockMode::ReadOnly, rgb);
  // Each copy differs from the valid data in one field: wider claims 3 columns for 2, elsewhere
  // starts one 4-byte pixel further on.
  Imaging::BitmapData wider = data, elsewhere = data;
  wider.Width = 3;
  elsewhere.Scan0 = static_cast<std::uint8_t*>(data.Scan0) + 4;
  Imaging::BitmapData empty;
  for (Imaging::BitmapData* foreign : {&empty, &otherData, &wider, &elsewhere}) {
    EXPECT_THROW_WITH(bitmap.UnlockBits(*foreign), std::logic_error, "not what the current lock");
    // The lock stays.
    EXPECT_THROW_WITH(bitmap.LockBits(Rectangle({0, 0}, {1, 1}), ImageLockMode::ReadOnly, rgb),
                      std::logic_error, "already locked");
  }
  // UnlockBits clears Scan0 in its argument, so the const original is copied first; an unaltered
  // copy is enough to end the lock.
  Imaging::BitmapData mine = data;
  bitmap.UnlockBits(mine);
  EXPECT_EQ(mine.Scan0, nullptr);
  other.UnlockBits(otherData);
}

TEST(Bitmap, AStaleCopyOfAnEarlierLocksDataDoesNotEndTheCurrentLock) {
  const auto rgb = PixelFormat::Format32bppRgb;
  Bitmap bitmap(4, 3, rgb);
  const Rectangle whole({0, 0}, {4, 3});
  Imaging::BitmapData first = bitmap.LockBits(whole, ImageLockMode::ReadOnly, rgb);
  const Imaging::BitmapData stale = first;  // kept by a careless holder
  bitmap.UnlockBits(first);
  Imaging::BitmapData second = bitmap.LockBits(whole, ImageLockMode::ReadWrite, rgb);
  // A fatal check, because the refusal below proves the point only if the address cannot tell the
  // two locks apart.
  ASSERT_EQ(second.Scan0, stale.Scan0);  // same rectangle, same pixels: only the lock differs
  Imaging::BitmapData copy = stale;
  EXPECT_THROW_WITH(bitmap.UnlockBits(copy), std::logic_error, "not what the current lock");
  EXPECT_THROW_WITH(bitmap.LockBits(whole, ImageLockMode::ReadOnly, rgb), std::logic_error,
                    "already locked");
  bitmap.UnlockBits(second);
}

TEST(Bitmap, DisposingALockedBitmapKeepsThePixelsUntilTheLockEnds) {
  const auto rgb = PixelFormat::Format32bppRgb;
  Bitmap bitmap(4, 3, rgb);
  Imaging::BitmapData data =
      bitmap.LockBits(Rectangle({0, 0}, {4, 3}), ImageLockMode::ReadWrite, rgb);
  bitmap.Dispose();
  EXPECT_TRUE(bitmap.IsDisposed());
  EXPECT_THROW_WITH(bitmap.Width(), std::logic_error, "disposed");
  auto* pixels = static_cast<std::uint8_t*>(data.Scan0);
  // 4 x 3 pixels take 48 bytes, so index 47 is the last byte; freeing the pixels in Dispose would
  // make this write invalid.
  pixels[4 * 12 - 1] = 7;  // the holder goes on using its pixels (AddressSanitizer checks)
  EXPECT_EQ(pixels[4 * 12 - 1], 7);
  bitmap.UnlockBits(data);  // still accepted; frees them
  EXPECT_THROW_WITH(bitmap.UnlockBits(data), std::logic_error, "disposed");
}

TEST(Bitmap, DisposedBitmapRefusesEverythingButDispose) {
  Bitmap bitmap(2, 2, PixelFormat::Format32bppRgb);
  bitmap.Dispose();
  // A second Dispose must do nothing rather than throw.
  bitmap.Dispose();
  EXPECT_TRUE(bitmap.IsDisposed());
  Imaging::BitmapData data;
  EXPECT_THROW_WITH(bitmap.Width(), std::logic_error, "Bitmap::Width");
  EXPECT_THROW_WITH(bitmap.Height(), std::logic_error, "disposed");
  EXPECT_THROW_WITH(bitmap.PixelFormat(), std::logic_error, "disposed");
  EXPECT_THROW_WITH(bitmap.LockBits(Rectangle({0, 0}, {1, 1}), ImageLockMode::ReadOnly,
                                    PixelFormat::Format32bppRgb),
                    std::logic_error, "Bitmap::LockBits");
  // Being disposed is reported ahead of the missing lock: on a live bitmap the same empty data
  // gives "not locked".
  EXPECT_THROW_WITH(bitmap.UnlockBits(data), std::logic_error, "disposed");
}

}  // namespace
