// What both pixel output buffers share: construction errors, run-length errors, the image's
// identity and lifetime, Dispose, moves, and a locked image.
#include <VantorLibCpp/VantorLibCpp.h>

#include "fixtures/BufferPair.h"
#include "fixtures/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <type_traits>

namespace {

using VantorLib::Aperture;

// Runs each test body twice, once over the floating-point buffer and once over the fixed-point
// one, so both must give the same errors and follow the same ownership rules. The variant passed
// as TypeParam supplies the Buffer type, its margin factor and the name its messages carry. The
// fixture holds no state: tests build their own aperture and buffer, paint into accumulators with
// AddPixels, and see the result in the shared image only after BuffersToImage. Brightness is
// checked loosely, as red above 250, because full weight gives 255 in one arithmetic and 254 in
// the other.
template <class T>
class BothBuffers : public ::testing::Test {};

using bufferpair::FixedVariant;
using bufferpair::FloatVariant;
using Variants = ::testing::Types<FloatVariant, FixedVariant>;
TYPED_TEST_SUITE(BothBuffers, Variants);

TYPED_TEST(BothBuffers, ImageHasTheBuffersExtentAndStartsBlack) {
  using Buffer = typename TypeParam::Buffer;
  const Aperture ap({3, 2}, std::vector<double>(6, 1.0));
  const Buffer buffer(ap, 5, 4, 7);
  const auto image = buffer.Image();
  // The margin scales with the aperture and the picture with rasterHeight: 3 margins plus 5 x 4 =
  // 20 columns here, 2 margins plus 7 x 4 = 28 rows below.
  EXPECT_EQ(image->Width(), TypeParam::kMargin * 3 + 5 * 4);
  EXPECT_EQ(image->Height(), TypeParam::kMargin * 2 + 7 * 4);
  EXPECT_EQ(image->PixelFormat(), Imaging::PixelFormat::Format32bppRgb);
  EXPECT_EQ(image, buffer.Image()) << "the same object every time";
  const auto bytes = testsupport::ImageBytes(image);
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }));
}

TYPED_TEST(BothBuffers, ConstructionErrorsNameTheGeometry) {
  using Buffer = typename TypeParam::Buffer;
  const Aperture ap({2, 2}, {1, 1, 1, 1});
  // An aperture of no extent removes the margins, so 0 samples leave a width of 0 beside a height
  // of 4 x 4 = 16.
  const Aperture none({0, 0});
  // Not a positive extent.
  EXPECT_THROW_WITH(Buffer(none, 0, 4, 4), std::invalid_argument, "0 x 16");
  EXPECT_THROW_WITH(Buffer(ap, -10, 2, -10), std::invalid_argument, "samplesPerLine -10");
  // Extents and pixel counts that do not fit 32 bits, and geometry over the size limit.
  EXPECT_THROW_WITH(Buffer(ap, INT32_MAX, 2, 1), std::bad_alloc, "does not fit 32 bits");
  // Each side fits 32 bits here, but the product, 10,000,000,000 pixels, does not.
  EXPECT_THROW_WITH(Buffer(ap, 100000, 1, 100000), std::bad_alloc, "pixel count");
  // An extent that fits 32 bits but is not positive is the bitmap's error, whatever the product.
  EXPECT_THROW_WITH(Buffer(ap, 20000, 1, 20000), std::bad_alloc, "over the limit");
  // A stamp table far too large for a tiny picture.
  const Aperture square({4, 4});
  // Zero samples and zero lines cancel the raster height in both extents, leaving only margins, so
  // the refusal has to come from the stamps that 200000 asks for.
  EXPECT_THROW_WITH(Buffer(square, 0, 200000, 0), std::bad_alloc, "over the limit");
  // A stamp table of many empty stamps is counted too: each is an object and heap blocks.
  const Aperture empty({1, 0});
  EXPECT_THROW_WITH(Buffer(empty, 0, 40000000, 1), std::bad_alloc, "over the limit");
}

TYPED_TEST(BothBuffers, NegativeCountsAreRefusedByNameZeroIsACount) {
  using Buffer = typename TypeParam::Buffer;
  const Aperture ap({3, 3});
  // Signs can cancel: with all three at -1 each product is +1 and the extent looks valid, so the
  // counts must be checked themselves, before any multiplication. That row also fixes the order,
  // samplesPerLine being named first.
  const struct {
    std::int32_t spl, rh, lines;
    const char* named;
  } negative[] = {
      {-1, 1, 4, "samplesPerLine -1"},  // the margins alone would keep the extent positive
      {4, 1, -1, "lines -1"},
      {2, -1, 2, "rasterHeight -1"},
      {-1, -1, -1, "samplesPerLine -1"},
      {INT32_MIN, 1, 1, "samplesPerLine -2147483648"},
      {1, 1, INT32_MIN, "lines -2147483648"},
      {-10, 2, -10, "samplesPerLine -10"},
  };
  for (const auto& c : negative) {
    SCOPED_TRACE(c.named);
    EXPECT_THROW_WITH(Buffer(ap, c.spl, c.rh, c.lines), std::invalid_argument, c.named);
    // The static size calculation must refuse the same counts with the same names as the
    // constructor.
    EXPECT_THROW_WITH(Buffer::ImageSize(ap.Size(), c.spl, c.rh, c.lines), std::invalid_argument,
                      c.named);
  }
  EXPECT_THROW_WITH(Buffer(ap, -1, 1, 4), std::invalid_argument, "is negative");
  const std::int32_t m = TypeParam::kMargin;
  // The margins of the 3 x 3 aperture keep the extent positive, so even three zeros give a valid
  // image of margins alone.
  const struct {
    std::int32_t spl, rh, lines;
  } zero[] = {{0, 1, 4}, {4, 0, 4}, {4, 1, 0}, {0, 0, 0}};
  for (const auto& c : zero) {
    const Buffer buffer(ap, c.spl, c.rh, c.lines);
    EXPECT_EQ(buffer.Image()->Width(), m * 3 + c.spl * c.rh);
    EXPECT_EQ(buffer.Image()->Height(), m * 3 + c.lines * c.rh);
  }
}

TYPED_TEST(BothBuffers, ATemporaryApertureIsRefusedAtCompileTime) {
  using Buffer = typename TypeParam::Buffer;
  using std::int32_t;
  static_assert(std::is_constructible_v<Buffer, const Aperture&, int32_t, int32_t, int32_t>);
  static_assert(std::is_constructible_v<Buffer, Aperture&, int32_t, int32_t, int32_t>);
  // A plain const reference parameter would accept a temporary, yet the buffer goes on using the
  // caller's aperture after construction, so the aperture has to outlive it.
  static_assert(!std::is_constructible_v<Buffer, Aperture, int32_t, int32_t, int32_t>);
  static_assert(!std::is_constructible_v<Buffer, Aperture&&, int32_t, int32_t, int32_t>);
  // The const rvalue needs its own check: an overload refusing only Aperture&& would still let
  // this one bind to const Aperture&.
  static_assert(!std::is_constructible_v<Buffer, const Aperture&&, int32_t, int32_t, int32_t>);
}

TYPED_TEST(BothBuffers, NegativeRunLengthIsOutOfRangeAndPaintsNothing) {
  using Buffer = typename TypeParam::Buffer;
  const Aperture ap({1, 1}, {1.0});
  Buffer buffer(ap, 4, 2, 4);
  buffer.ClearBuffers();
  EXPECT_THROW_WITH(buffer.AddPixels({1, 1}, -3, 1, 1, 1), std::out_of_range, "-3");
  // INT32_MIN has no positive counterpart in 32 bits, so a check that negates the length would
  // overflow.
  EXPECT_THROW_WITH(buffer.AddPixels({1, 1}, INT32_MIN, 1, 1, 1), std::out_of_range, "-2147483648");
  // Painting reaches the image only through conversion, so without this call the image would be
  // black whatever the refused runs had done.
  buffer.BuffersToImage();
  const auto bytes = testsupport::ImageBytes(buffer.Image());
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }));
}

TYPED_TEST(BothBuffers, DisposeDisposesTheImageAndIsFinal) {
  using Buffer = typename TypeParam::Buffer;
  const Aperture ap({1, 1}, {1.0});
  Buffer buffer(ap, 2, 2, 2);
  // Taken before Dispose, since afterwards the buffer no longer hands its image out.
  const auto image = buffer.Image();
  buffer.Dispose();
  // A second Dispose must do nothing, not throw as the other calls do.
  buffer.Dispose();
  EXPECT_TRUE(image->IsDisposed());
  EXPECT_THROW_WITH(buffer.ClearBuffers(), std::logic_error, "ClearBuffers");
  EXPECT_THROW_WITH(buffer.AddPixels({0, 0}, 1, 1, 1, 1), std::logic_error, "AddPixels");
  EXPECT_THROW_WITH(buffer.BuffersToImage(), std::logic_error, "BuffersToImage");
  EXPECT_THROW_WITH(buffer.Image(), std::logic_error, std::string(TypeParam::kName) + "::Image");
}

TYPED_TEST(BothBuffers, AnImageDisposedByAHolderFailsConversionAloneAndByName) {
  using Buffer = typename TypeParam::Buffer;
  const Aperture ap({1, 1}, {1.0});
  Buffer buffer(ap, 2, 2, 2);
  buffer.Image()->Dispose();
  EXPECT_THROW_WITH(
      buffer.BuffersToImage(), std::logic_error,
      std::string(TypeParam::kName) + "::BuffersToImage: its image has been disposed");
  // Clearing and painting touch only the accumulators, so they go on working; Image still hands
  // out the same, now disposed, object.
  buffer.ClearBuffers();
  buffer.AddPixels({1, 1}, 1, 1.0, 1.0, 1.0);
  EXPECT_TRUE(buffer.Image()->IsDisposed());
  buffer.Dispose();
}

TYPED_TEST(BothBuffers, DisposingABufferUnderAHoldersLockKeepsThePixelsForTheHolder) {
  using Buffer = typename TypeParam::Buffer;
  const Aperture ap({1, 1}, {1.0});
  Buffer buffer(ap, 2, 2, 2);
  buffer.ClearBuffers();
  buffer.AddPixels({1, 1}, 1, 1.0, 1.0, 1.0);
  buffer.BuffersToImage();
  const auto image = buffer.Image();
  Imaging::BitmapData data =
      image->LockBits(Imaging::Rectangle(Imaging::Point{}, {image->Width(), image->Height()}),
                      Imaging::ImageLockMode::ReadOnly, Imaging::PixelFormat::Format32bppRgb);
  buffer.Dispose();
  EXPECT_TRUE(image->IsDisposed());
  // One stride down and four bytes along is pixel (1, 1), the one painted; bytes run blue, green,
  // red, so index 2 is red.
  const auto* pixel = static_cast<const std::uint8_t*>(data.Scan0) + data.Stride + 4;
  EXPECT_GT(pixel[2], 250) << "the holder still reads its pixels";
  // Unlocking must still work on a disposed image, and comes last because the pointer is read
  // under the lock.
  image->UnlockBits(data);
}

TYPED_TEST(BothBuffers, ImageOutlivesABufferDestroyedWithoutDispose) {
  using Buffer = typename TypeParam::Buffer;
  const Aperture ap({1, 1}, {1.0});
  // Declared outside the block so that this reference alone keeps the image once the buffer is
  // gone; destruction, unlike Dispose, leaves it usable.
  std::shared_ptr<Imaging::Bitmap> image;
  {
    Buffer buffer(ap, 2, 2, 2);
    buffer.ClearBuffers();
    buffer.AddPixels({1, 1}, 1, 1.0, 1.0, 1.0);
    buffer.BuffersToImage();
    image = buffer.Image();
  }
  ASSERT_FALSE(image->IsDisposed());
  const auto bytes = testsupport::ImageBytes(image);
  EXPECT_GT(testsupport::PixelAt(bytes, image->Width(), 1, 1)[2], 250);
}

TYPED_TEST(BothBuffers, MovesCarryTheStateAndLeaveADisposedShell) {
  using Buffer = typename TypeParam::Buffer;
  const Aperture ap({1, 1}, {1.0});
  Buffer first(ap, 2, 2, 2);
  const auto image = first.Image();
  Buffer second(std::move(first));
  EXPECT_EQ(second.Image(), image);
  // A moved-from buffer reports the same kind of error as a disposed one.
  EXPECT_THROW(first.ClearBuffers(), std::logic_error);  // NOLINT(bugprone-use-after-move)
  // Assigning to the shell makes it a working buffer again, with an image of its own.
  first = Buffer(ap, 3, 1, 1);
  EXPECT_NE(first.Image(), image);
  first.Dispose();
  // Disposing the reassigned buffer must not reach the image that moved to the second one.
  EXPECT_FALSE(image->IsDisposed());
}

TYPED_TEST(BothBuffers, ConvertingIntoALockedImageFailsAndChangesNothing) {
  using Buffer = typename TypeParam::Buffer;
  const Aperture ap({1, 1}, {1.0});
  Buffer buffer(ap, 2, 2, 2);
  buffer.ClearBuffers();
  buffer.AddPixels({0, 0}, 1, 1.0, 1.0, 1.0);
  const auto image = buffer.Image();
  auto held =
      image->LockBits(Imaging::Rectangle({0, 0}, {image->Width(), image->Height()}),
                      Imaging::ImageLockMode::ReadOnly, Imaging::PixelFormat::Format32bppRgb);
  // Even a read-only lock held elsewhere blocks conversion, which needs the image to itself.
  EXPECT_THROW_WITH(buffer.BuffersToImage(), std::logic_error, "already locked");
  EXPECT_EQ(static_cast<std::uint8_t*>(held.Scan0)[2], 0);
  image->UnlockBits(held);
  buffer.BuffersToImage();  // the accumulators survived and the lock was not left behind
  EXPECT_GT(testsupport::PixelAt(testsupport::ImageBytes(image), image->Width(), 0, 0)[2], 250);
  // Converting twice running shows that a successful conversion releases its lock too; otherwise
  // this call would throw.
  buffer.BuffersToImage();
}

}  // namespace

namespace {

// Whatever was painted before ClearBuffers never shows again, whichever rows are painted after it
// and whether or not they are converted in between.
TYPED_TEST(BothBuffers, ClearingHidesEverythingPaintedBefore) {
  using Buffer = typename TypeParam::Buffer;
  const Aperture ap({3, 2}, {0.5, 1, 0.5, 0.25, 0.5, 0.25});
  Buffer used(ap, 12, 4, 10), fresh(ap, 12, 4, 10);
  used.ClearBuffers();
  fresh.ClearBuffers();
  const std::int32_t w = used.Image()->Width(), h = used.Image()->Height();
  // The aperture is 2 rows high and y steps by 3, so rows 1, 2, 4 and 5 are painted across while
  // rows 0, 3 and 6 take only cells wrapping from their neighbours. Clearing thus meets both
  // heavily and barely painted rows.
  for (std::int32_t y = -2; y < h; y += 3) used.AddPixels({-1, y}, w + 2, 0.9, 0.8, 0.7);
  used.BuffersToImage();
  // Round 0 paints straight after clearing a converted picture, round 1 converts in between, and
  // round 2 clears once more after that.
  for (int round = 0; round < 3; ++round) {
    used.ClearBuffers();
    if (round == 1) used.BuffersToImage();  // converting a cleared buffer shows black
    // The runs start at (5, 7), (14, 18) and (23, 29) and cover two rows each, so no round paints
    // over the rows of the one before, and anything left there would show.
    const Imaging::Point p{5 + 9 * round, 7 + 11 * round};
    used.AddPixels(p, 3, 0.4, 0.3, 0.2);
    fresh.ClearBuffers();
    fresh.AddPixels(p, 3, 0.4, 0.3, 0.2);
    used.BuffersToImage();
    fresh.BuffersToImage();
    // The fresh buffer never held the large picture, so a single cell surviving from it makes the
    // bytes differ.
    EXPECT_EQ(testsupport::ImageBytes(used.Image()), testsupport::ImageBytes(fresh.Image()))
        << "round " << round;
  }
}

}  // namespace
