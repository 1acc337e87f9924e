// Conversion after every few paint calls, as a live view does: only what changed is converted, yet
// every image must be byte for byte what a full conversion gives, also after clearing and after a
// holder of the image has written into it.
#include <VantorLibCpp/VantorLibCpp.h>

#include "fixtures/TestSupport.h"
#include "oracle/ReferenceRenderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using workloads::Between;
using workloads::Unit;

template <class T>
class LiveView : public ::testing::Test {};

struct FloatCase {
  using Buffer = VantorLibCpp::PixelOutBufferCpp;
  using Oracle = oracle::FloatBuffer;
};
struct FixedCase {
  using Buffer = VantorLibCppInt::PixelOutBufferCppInt;
  using Oracle = oracle::FixedBuffer;
};
using Cases = ::testing::Types<FloatCase, FixedCase>;
TYPED_TEST_SUITE(LiveView, Cases);

// A holder's write into the image: random bytes everywhere, through a lock that may write.
std::vector<std::uint8_t> Scribble(Imaging::Bitmap& image, std::mt19937_64& rng,
                                   Imaging::ImageLockMode mode) {
  Imaging::BitmapData data =
      image.LockBits(Imaging::Rectangle(Imaging::Point{}, {image.Width(), image.Height()}), mode,
                     Imaging::PixelFormat::Format32bppRgb);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(data.Stride) * data.Height);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(Between(rng, 0, 255));
  std::memcpy(data.Scan0, bytes.data(), bytes.size());
  image.UnlockBits(data);
  return bytes;
}

TYPED_TEST(LiveView, EveryConversionShowsWhatAFullOneWould) {
  using Buffer = typename TypeParam::Buffer;
  using Oracle = typename TypeParam::Oracle;
  std::mt19937_64 rng(4711);
  struct Geometry {
    std::int32_t apW, apH, spl, rh, lines;
  };
  // From one band of cells to some sixty.
  for (const Geometry g : {Geometry{3, 2, 5, 2, 4}, Geometry{6, 6, 64, 4, 60},
                           Geometry{8, 8, 64, 8, 48}, Geometry{1, 1, 300, 1, 700}}) {
    const VantorLib::Aperture ap = testsupport::RandomAperture(rng, g.apW, g.apH);
    Buffer buffer(ap, g.spl, g.rh, g.lines);
    Oracle reference(ap, g.spl, g.rh, g.lines);
    const auto image = buffer.Image();
    const std::int32_t width = image->Width(), height = image->Height();
    std::vector<std::uint8_t> fourth(static_cast<std::size_t>(width) * height, 0);
    buffer.ClearBuffers();
    reference.ClearBuffers();
    for (int step = 0; step < 120; ++step) {
      SCOPED_TRACE(testing::Message() << width << " x " << height << ", step " << step);
      const auto action = Between(rng, 0, 19);
      if (action == 0) {
        buffer.ClearBuffers();
        reference.ClearBuffers();
      } else if (action == 1 || action == 2) {
        // A holder writes into the image: the next conversion must not trust what it shows.
        const auto mode =
            action == 1 ? Imaging::ImageLockMode::WriteOnly : Imaging::ImageLockMode::ReadWrite;
        const auto bytes = Scribble(*image, rng, mode);
        for (std::size_t i = 0; i < fourth.size(); ++i) fourth[i] = bytes[4 * i + 3];
      } else if (action == 3) {
        // A reader: changes nothing.
        Imaging::BitmapData data =
            image->LockBits(Imaging::Rectangle(Imaging::Point{}, {width, height}),
                            Imaging::ImageLockMode::ReadOnly, Imaging::PixelFormat::Format32bppRgb);
        image->UnlockBits(data);
      } else {
        // A few runs: mostly inside, some across an edge or far off, some longer than the table.
        for (auto calls = Between(rng, 0, 12); calls > 0; --calls) {
          const Imaging::Point p{static_cast<std::int32_t>(Between(rng, -g.apW, width)),
                                 static_cast<std::int32_t>(Between(rng, -g.apH, height))};
          const auto n = static_cast<std::int32_t>(Between(rng, 0, 3 * g.rh));
          const double R = Unit(rng), G = Unit(rng), B = Unit(rng);
          buffer.AddPixels(p, n, R, G, B);
          reference.AddPixels(p, n, R, G, B);
        }
      }
      if (action < 3 || Between(rng, 0, 2) == 0) {
        buffer.BuffersToImage();
        std::vector<std::uint8_t> expected = reference.Image();
        for (std::size_t i = 0; i < fourth.size(); ++i) expected[4 * i + 3] = fourth[i];
        ASSERT_EQ(testsupport::FirstDifference(testsupport::ImageBytes(image), expected, width),
                  "");
      }
    }
  }
}

TYPED_TEST(LiveView, AConversionRightAfterClearingShowsBlack) {
  using Buffer = typename TypeParam::Buffer;
  const VantorLib::Aperture ap({2, 2}, {1, 1, 1, 1});
  Buffer buffer(ap, 400, 4, 40);  // many bands
  buffer.ClearBuffers();
  buffer.AddPixels({5, 5}, 3, 1, 1, 1);
  buffer.AddPixels({1500, 150}, 3, 1, 1, 1);
  buffer.BuffersToImage();
  buffer.ClearBuffers();
  buffer.BuffersToImage();
  const auto bytes = testsupport::ImageBytes(buffer.Image());
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }));
}

}  // namespace
