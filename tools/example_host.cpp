// The smallest host: one picture through the floating-point buffer, then one pixel of it.
#include <VantorLibCpp/VantorLibCpp.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

int main() {
  // A shared library other than the one the headers came from would be a surprise: say so.
  if (std::strcmp(VantorLibCpp::Version(), VANTORLIBCPP_VERSION_STRING) != 0) {
    std::fprintf(stderr, "built with VantorLibCpp %s, running with %s\n",
                 VANTORLIBCPP_VERSION_STRING, VantorLibCpp::Version());
  }
  // A 3 x 3 spot, full weight in the middle.
  const VantorLib::Aperture spot({3, 3}, {0.25, 0.5, 0.25, 0.5, 1.0, 0.5, 0.25, 0.5, 0.25});
  // 16 samples a line, 4 pixels a line tall, 8 lines.
  VantorLibCpp::PixelOutBufferCpp buffer(spot, 16, 4, 8);

  buffer.ClearBuffers();                                          // per picture: clear,
  buffer.AddPixels(Imaging::Point{10, 12}, 5, 0.25, 0.125, 0.0);  // paint a run of 5 in orange,
  buffer.AddPixel(Imaging::Point{30, 20}, 0.0, 0.0, 1.0);         // one blue spot,
  buffer.BuffersToImage();                                        // convert,

  // and show: here, read one pixel (bytes blue, green, red, unused).
  const auto image = buffer.Image();
  Imaging::BitmapData data = image->LockBits(
      Imaging::Rectangle(Imaging::Point{}, Imaging::Size{image->Width(), image->Height()}),
      Imaging::ImageLockMode::ReadOnly, Imaging::PixelFormat::Format32bppRgb);
  const auto* pixel = static_cast<const std::uint8_t*>(data.Scan0) + 13 * data.Stride + 13 * 4;
  std::printf("%d x %d image; pixel (13, 13) is blue %d, green %d, red %d\n", image->Width(),
              image->Height(), pixel[0], pixel[1], pixel[2]);
  image->UnlockBits(data);
  return 0;
}
