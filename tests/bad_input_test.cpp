// The bad-input matrix: every public operation against each kind of bad input, one table. Each
// case must throw its documented exception with a message that names the offending value, and
// leave every object unchanged and usable: painting, converting and reading afterwards still give
// the oracle's image.
#include <VantorLibCpp/VantorLibCpp.h>

#include "fixtures/TestSupport.h"
#include "oracle/ReferenceRenderer.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

using VantorLib::Aperture;

// Everything a host holds, painted a little, with the oracle beside each buffer.
struct Scene {
  // The buffers and stamps below are built from this member, so it has to stay declared first:
  // members are initialised in declaration order and destroyed in reverse, which keeps the
  // aperture alive longest.
  Aperture aperture{{3, 2}, {0.25, 0.5, 0.25, 0.5, 1.0, 0.5}};
  // A copy of all 3 x 2 = 6 weights, taken before a case runs, so that a stray write into the
  // aperture can be detected afterwards.
  const std::vector<double> weights{aperture.Data(), aperture.Data() + 6};
  // Six samples, raster height 3 and five lines, plus two apertures of margin, make this image 2 *
  // 3 + 6 * 3 = 24 by 2 * 2 + 5 * 3 = 19 pixels; the fixed one has one aperture of margin and is
  // 21 x 17.
  VantorLibCpp::PixelOutBufferCpp floating{aperture, 6, 3, 5};
  VantorLibCppInt::PixelOutBufferCppInt fixed{aperture, 6, 3, 5};
  oracle::FloatBuffer floatOracle{aperture, 6, 3, 5};
  oracle::FixedBuffer fixedOracle{aperture, 6, 3, 5};
  VantorLibCpp::ApertureStampCpp stamp{4, aperture};
  VantorLibCppInt::ApertureStampCppInt stampInt{4, aperture};
  Imaging::Bitmap bitmap{5, 4, Imaging::PixelFormat::Format32bppRgb};

  Scene() {
    floating.ClearBuffers();
    fixed.ClearBuffers();
    floatOracle.ClearBuffers();
    fixedOracle.ClearBuffers();
    Paint(1);
  }

  // Draws twelve runs from the seed and gives each to the library buffers and their oracles alike.
  // It adds to earlier paint, so the two sides stay comparable only while each call reaches both.
  void Paint(int seed) {
    std::mt19937_64 rng(static_cast<std::uint64_t>(seed));
    for (int i = 0; i < 12; ++i) {
      const Imaging::Point p{static_cast<std::int32_t>(workloads::Between(rng, -3, 26)),
                             static_cast<std::int32_t>(workloads::Between(rng, -3, 20))};
      const auto n = static_cast<std::int32_t>(workloads::Between(rng, 0, 9));
      // Each declarator is a full expression, so r, g and b are drawn in this order; drawn inside
      // an argument list their order would be unspecified and the workload could change between
      // compilers.
      const double r = workloads::Unit(rng), g = workloads::Unit(rng), b = workloads::Unit(rng);
      floating.AddPixels(p, n, r, g, b);
      floatOracle.AddPixels(p, n, r, g, b);
      fixed.AddPixels(p, n, r, g, b);
      fixedOracle.AddPixels(p, n, r, g, b);
      floating.AddPixel(p, b, g, r);
      floatOracle.AddPixel(p, b, g, r);
    }
  }

  // Still what it was, and still working.
  void ExpectIntactAndUsable() {
    EXPECT_EQ(std::vector<double>(aperture.Data(), aperture.Data() + 6), weights);
    // Painted on top of Paint(1) without clearing, so the comparison below fails both when the
    // refused call damaged the accumulators and when the buffers no longer take paint.
    Paint(2);
    floating.BuffersToImage();
    fixed.BuffersToImage();
    EXPECT_EQ(testsupport::FirstDifference(testsupport::ImageBytes(floating.Image()),
                                           floatOracle.Image(), floatOracle.Size().Width),
              "");
    EXPECT_EQ(testsupport::FirstDifference(testsupport::ImageBytes(fixed.Image()),
                                           fixedOracle.Image(), fixedOracle.Size().Width),
              "");
    // Four repetitions of the 3 pixel wide aperture give a stamp 3 + 4 = 7 wide and, like the
    // aperture, 2 high.
    EXPECT_EQ(stamp.Size(), (Imaging::Size{7, 2}));
    EXPECT_EQ(stamp.Pixels()[4], oracle::BuildFloatStamp(4, aperture).pixels[4]);
    EXPECT_EQ(stampInt.Pixels()[4], oracle::BuildFixedStamp(4, aperture).pixels[4]);
    EXPECT_EQ(workloads::ReadBitmap(bitmap).size(), 5u * 4 * 4);
  }
};

// The expected exception kind, matched by the handlers of the matrix test. Logic stands for a
// std::logic_error that is neither of its subclasses invalid_argument and out_of_range.
enum class Error { InvalidArgument, OutOfRange, BadAlloc, Logic };

struct Case {
  const char* operation;
  Error error;
  std::string fragment;  // the offending value, as the message must name it
  std::function<void(Scene&)> call;
};

const Imaging::Rectangle kWhole({0, 0}, {5, 4});
constexpr auto kRgb = Imaging::PixelFormat::Format32bppRgb;
// A value the library must refuse as a format. The cases search for 21808, so the message has to
// print it in hexadecimal; in decimal it would read 137224.
const auto kUnknownFormat = static_cast<Imaging::PixelFormat>(0x21808);

std::vector<Case> Cases() {
  using Imaging::ImageLockMode;
  return {
      {"Aperture(size)", Error::InvalidArgument, "-2 x 3",
       [](Scene&) {
         Aperture({-2, 3});
       }},
      {"Aperture(size, weights)", Error::InvalidArgument, "5 weights",
       [](Scene&) {
         Aperture({2, 2}, {1, 2, 3, 4, 5});
       }},
      {"Aperture(size) too large", Error::BadAlloc, "65536 x 65536",
       [](Scene&) {
         // 65536 * 65536 is 2^32, which wraps to 0 in 32-bit arithmetic, so the count has to be
         // checked in a wider type or the aperture would look empty.
         Aperture({65536, 65536});
       }},
      {"Aperture::Pixels const", Error::OutOfRange, "(9, 0)",
       [](Scene& s) { (void)static_cast<const Aperture&>(s.aperture).Pixels(9, 0); }},
      {"Aperture::Pixels", Error::OutOfRange, "(0, -1)",
       [](Scene& s) { s.aperture.Pixels(0, -1) = 7.0; }},
      {"Bitmap extent", Error::InvalidArgument, "0 x 4",
       [](Scene&) { Imaging::Bitmap(0, 4, kRgb); }},
      {"Bitmap format", Error::InvalidArgument, "21808",
       [](Scene&) { Imaging::Bitmap(2, 2, kUnknownFormat); }},
      {"Bitmap too large", Error::BadAlloc, "2147483647 x 1",
       [](Scene&) { Imaging::Bitmap(INT32_MAX, 1, kRgb); }},
      {"Bitmap::LockBits rectangle", Error::InvalidArgument, "(4, 0, 2 x 1)",
       [](Scene& s) {
         // Column 4 and width 2 each fit a bitmap 5 wide, but together they end at 6; the sum is
         // what must be checked.
         s.bitmap.LockBits(Imaging::Rectangle({4, 0}, {2, 1}), ImageLockMode::ReadWrite, kRgb);
       }},
      {"Bitmap::LockBits mode", Error::InvalidArgument, "9",
       [](Scene& s) { s.bitmap.LockBits(kWhole, static_cast<ImageLockMode>(9), kRgb); }},
      {"Bitmap::LockBits format", Error::InvalidArgument, "21808",
       [](Scene& s) { s.bitmap.LockBits(kWhole, ImageLockMode::ReadOnly, kUnknownFormat); }},
      {"Bitmap::LockBits twice", Error::Logic, "already locked",
       [](Scene& s) {
         auto data = s.bitmap.LockBits(kWhole, ImageLockMode::ReadOnly, kRgb);
         try {
           s.bitmap.LockBits(kWhole, ImageLockMode::ReadOnly, kRgb);
         } catch (...) {
           // The first lock is given back before the exception travels on; otherwise the bitmap
           // would still be locked when the scene is checked.
           s.bitmap.UnlockBits(data);
           throw;
         }
       }},
      {"Bitmap::UnlockBits unlocked", Error::Logic, "not locked",
       [](Scene& s) {
         Imaging::BitmapData none;
         s.bitmap.UnlockBits(none);
       }},
      {"FlatFieldGain of an all-zero aperture", Error::InvalidArgument, "sum to 0",
       [](Scene&) {
         const Aperture zero({2, 2});
         (void)VantorLib::FlatFieldGain(zero, 2);
       }},
      {"ApertureStampCpp negative cells", Error::BadAlloc, "-5 repetitions",
       [](Scene& s) { VantorLibCpp::ApertureStampCpp(-5, s.aperture); }},
      {"ApertureStampCpp too wide", Error::BadAlloc, "2147483647 repetitions",
       [](Scene& s) { VantorLibCpp::ApertureStampCpp(INT32_MAX, s.aperture); }},
      {"ApertureStampCppInt negative cells", Error::BadAlloc, "-5 repetitions",
       [](Scene& s) { VantorLibCppInt::ApertureStampCppInt(-5, s.aperture); }},
      {"ApertureStampCppInt over the limit", Error::BadAlloc, "1073741823 repetitions",
       [](Scene& s) { VantorLibCppInt::ApertureStampCppInt(1073741823, s.aperture); }},
      {"PixelOutBufferCpp extent", Error::InvalidArgument, "0 x 10",
       [](Scene&) {
         // With width 0 the margins add nothing across: 2 * 0 + 0 * 2 = 0 wide and 2 * 5 + 0 * 2 =
         // 10 high. It is a named object because the buffers do not accept a temporary aperture.
         const Aperture flat({0, 5});
         VantorLibCpp::PixelOutBufferCpp(flat, 0, 2, 0);
       }},
      {"PixelOutBufferCpp pixel count", Error::BadAlloc, "pixel count",
       [](Scene& s) { VantorLibCpp::PixelOutBufferCpp(s.aperture, 100000, 1, 100000); }},
      {"PixelOutBufferCpp size limit", Error::BadAlloc, "over the limit",
       [](Scene& s) { VantorLibCpp::PixelOutBufferCpp(s.aperture, 20000, 1, 20000); }},
      {"PixelOutBufferCpp negative count", Error::InvalidArgument, "samplesPerLine -1",
       [](Scene& s) { VantorLibCpp::PixelOutBufferCpp(s.aperture, -1, 1, 4); }},
      {"PixelOutBufferCpp negative raster height", Error::InvalidArgument, "rasterHeight -1",
       [](Scene& s) { VantorLibCpp::PixelOutBufferCpp(s.aperture, 2, -1, 2); }},
      {"PixelOutBufferCpp::ImageSize negative count", Error::InvalidArgument, "lines -1",
       [](Scene&) {
         // ImageSize needs no buffer and must refuse by itself: the height would come to 2 * 3 - 1
         // * 1 = 5, so a check for a positive extent would let it pass.
         VantorLibCpp::PixelOutBufferCpp::ImageSize({3, 3}, 4, 1, -1);
       }},
      {"PixelOutBufferCppInt extent", Error::InvalidArgument, "0 x 5",
       [](Scene&) {
         const Aperture flat({0, 5});
         VantorLibCppInt::PixelOutBufferCppInt(flat, 0, 2, 0);
       }},
      {"PixelOutBufferCppInt pixel count", Error::BadAlloc, "pixel count",
       [](Scene& s) { VantorLibCppInt::PixelOutBufferCppInt(s.aperture, 100000, 1, 100000); }},
      {"PixelOutBufferCppInt size limit", Error::BadAlloc, "over the limit",
       [](Scene& s) { VantorLibCppInt::PixelOutBufferCppInt(s.aperture, 30000, 1, 30000); }},
      {"PixelOutBufferCppInt negative count", Error::InvalidArgument, "lines -1",
       [](Scene& s) { VantorLibCppInt::PixelOutBufferCppInt(s.aperture, 4, 1, -1); }},
      {"PixelOutBufferCppInt::ImageSize negative count", Error::InvalidArgument,
       "samplesPerLine -1",
       [](Scene&) {
         VantorLibCppInt::PixelOutBufferCppInt::ImageSize({3, 3}, -1, 1, 4);
       }},
      {"PixelOutBufferCpp::AddPixels", Error::OutOfRange, "-1",
       [](Scene& s) {
         s.floating.AddPixels({1, 1}, -1, 1, 1, 1);
       }},
      {"PixelOutBufferCppInt::AddPixels", Error::OutOfRange, "-2147483648",
       [](Scene& s) {
         // The smallest 32-bit value has no positive counterpart, so code that negates the length
         // would overflow.
         s.fixed.AddPixels({1, 1}, std::numeric_limits<std::int32_t>::min(), 1, 1, 1);
       }},
      {"PixelOutBufferCpp::BuffersToImage, image locked", Error::Logic, "already locked",
       [](Scene& s) {
         auto image = s.floating.Image();
         auto data = image->LockBits(Imaging::Rectangle({0, 0}, {image->Width(), image->Height()}),
                                     ImageLockMode::ReadOnly, kRgb);
         try {
           s.floating.BuffersToImage();
         } catch (...) {
           // Without this unlock the conversion in ExpectIntactAndUsable would fail too, and
           // outside the test's try block.
           image->UnlockBits(data);
           throw;
         }
       }},
      {"PixelOutBufferCppInt::BuffersToImage, image locked", Error::Logic, "already locked",
       [](Scene& s) {
         auto image = s.fixed.Image();
         auto data = image->LockBits(Imaging::Rectangle({0, 0}, {image->Width(), image->Height()}),
                                     ImageLockMode::WriteOnly, kRgb);
         try {
           s.fixed.BuffersToImage();
         } catch (...) {
           image->UnlockBits(data);
           throw;
         }
       }},
  };
}

TEST(BadInputMatrix, EachRefusedWithItsErrorAndNothingChanges) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.operation);
    // A new scene for each case keeps one case's damage out of the next. It is built outside the
    // try block, so an exception from setting it up cannot pass for the expected one.
    Scene scene;
    // Handler order matters: invalid_argument and out_of_range derive from logic_error and would
    // be taken for Error::Logic if that handler came first. An exception of another type leaves
    // the test through gtest.
    try {
      c.call(scene);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(c.error, Error::InvalidArgument) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
    } catch (const std::out_of_range& e) {
      EXPECT_EQ(c.error, Error::OutOfRange) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
    } catch (const std::logic_error& e) {
      EXPECT_EQ(c.error, Error::Logic) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
    } catch (const std::bad_alloc& e) {
      EXPECT_EQ(c.error, Error::BadAlloc) << e.what();
      // std::bad_alloc has no standard constructor taking a message, so the library has to throw a
      // type derived from it whose what() names the value.
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
    }
    scene.ExpectIntactAndUsable();
  }
}

// After Dispose, every member but Dispose (and IsDisposed) refuses with std::logic_error, and the
// objects that were not disposed go on working.
TEST(BadInputMatrix, EverythingButDisposeIsRefusedAfterDispose) {
  Scene scene;
  Aperture ap({1, 1}, {1.0});
  VantorLibCpp::PixelOutBufferCpp floating(ap, 2, 2, 2);
  VantorLibCppInt::PixelOutBufferCppInt fixed(ap, 2, 2, 2);
  VantorLibCpp::ApertureStampCpp stamp(2, ap);
  VantorLibCppInt::ApertureStampCppInt stampInt(2, ap);
  Imaging::Bitmap bitmap(2, 2, kRgb);
  floating.Dispose();
  fixed.Dispose();
  stamp.Dispose();
  stampInt.Dispose();
  bitmap.Dispose();
  Imaging::BitmapData data;
  // Each label doubles as the start of the expected message, so it must spell the class and method
  // as the library does. Disposal has to be tested before the arguments: LockBits gets the 5 x 4
  // kWhole on a 2 x 2 bitmap and UnlockBits gets data from no lock, yet both must report the
  // disposal.
  const std::vector<std::pair<const char*, std::function<void()>>> calls{
      {"PixelOutBufferCpp::ClearBuffers", [&] { floating.ClearBuffers(); }},
      {"PixelOutBufferCpp::AddPixel",
       [&] {
         floating.AddPixel({0, 0}, 1, 1, 1);
       }},
      {"PixelOutBufferCpp::AddPixels",
       [&] {
         floating.AddPixels({0, 0}, 1, 1, 1, 1);
       }},
      {"PixelOutBufferCpp::BuffersToImage", [&] { floating.BuffersToImage(); }},
      {"PixelOutBufferCpp::Image", [&] { (void)floating.Image(); }},
      {"PixelOutBufferCppInt::ClearBuffers", [&] { fixed.ClearBuffers(); }},
      {"PixelOutBufferCppInt::AddPixels",
       [&] {
         fixed.AddPixels({0, 0}, 1, 1, 1, 1);
       }},
      {"PixelOutBufferCppInt::BuffersToImage", [&] { fixed.BuffersToImage(); }},
      {"PixelOutBufferCppInt::Image", [&] { (void)fixed.Image(); }},
      {"ApertureStampCpp::Repetitions", [&] { (void)stamp.Repetitions(); }},
      {"ApertureStampCpp::Size", [&] { (void)stamp.Size(); }},
      {"ApertureStampCppInt::Repetitions", [&] { (void)stampInt.Repetitions(); }},
      {"ApertureStampCppInt::Size", [&] { (void)stampInt.Size(); }},
      {"Bitmap::Width", [&] { (void)bitmap.Width(); }},
      {"Bitmap::Height", [&] { (void)bitmap.Height(); }},
      {"Bitmap::PixelFormat", [&] { (void)bitmap.PixelFormat(); }},
      {"Bitmap::LockBits",
       [&] { bitmap.LockBits(kWhole, Imaging::ImageLockMode::ReadOnly, kRgb); }},
      {"Bitmap::UnlockBits", [&] { bitmap.UnlockBits(data); }},
  };
  for (const auto& [operation, call] : calls) {
    SCOPED_TRACE(operation);
    EXPECT_THROW_WITH(call(), std::logic_error,
                      std::string(operation) + ": the object has been disposed");
  }
  // Pixels is the exception on a disposed stamp: it returns null where Size and Repetitions throw.
  EXPECT_EQ(stamp.Pixels(), nullptr);
  EXPECT_EQ(stampInt.Pixels(), nullptr);
  EXPECT_TRUE(bitmap.IsDisposed());
  floating.Dispose();  // again: harmless
  fixed.Dispose();
  stamp.Dispose();
  stampInt.Dispose();
  bitmap.Dispose();
  scene.ExpectIntactAndUsable();
}

}  // namespace
