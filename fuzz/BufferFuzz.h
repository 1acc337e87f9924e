// The fuzz driver both buffer targets share: a sequence of operations on the library's buffer and
// on the oracle side by side, every image compared byte for byte, every error the documented one.
#pragma once

#include "FuzzInput.h"
#include "oracle/ReferenceRenderer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace fuzz {

template <class Buffer>
constexpr bool kHasAddPixel = requires(Buffer b) {
  b.AddPixel(Imaging::Point{}, 0.0, 0.0, 0.0);
};

template <class Buffer, class Oracle>
void CompareImages(Buffer& buffer, const Oracle& oracle) {
  buffer.BuffersToImage();
  auto image = buffer.Image();
  const Imaging::Size size{image->Width(), image->Height()};
  FUZZ_CHECK(size == oracle.Size(), "image %d x %d", size.Width, size.Height);
  auto data = image->LockBits(Imaging::Rectangle({0, 0}, size), Imaging::ImageLockMode::ReadOnly,
                              Imaging::PixelFormat::Format32bppRgb);
  const auto expected = oracle.Image();
  const int differs = std::memcmp(data.Scan0, expected.data(), expected.size());
  image->UnlockBits(data);
  FUZZ_CHECK(differs == 0, "image differs from the oracle");
}

template <class Fn>
bool Throws(Fn&& fn, const char* what) {
  try {
    fn();
  } catch (const std::logic_error& e) {
    return std::string(e.what()).find(what) != std::string::npos;
  }
  return false;
}

// Throws std::invalid_argument whose message has `named`.
template <class Fn>
bool RefusedNaming(Fn&& fn, const std::string& named) {
  try {
    fn();
  } catch (const std::invalid_argument& e) {
    return std::string(e.what()).find(named) != std::string::npos;
  }
  return false;
}

// The flat-field gain is a normal number, or the aperture is refused as one it cannot give.
inline void CheckGain(const VantorLib::Aperture& aperture, std::int32_t rasterHeight) {
  if (rasterHeight <= 0) return;
  try {
    const double gain = VantorLib::FlatFieldGain(aperture, rasterHeight);
    FUZZ_CHECK(std::isnormal(gain), "flat-field gain %g", gain);
  } catch (const std::invalid_argument&) {
  }
}

template <class Buffer, class Oracle>
void FuzzBuffer(const std::uint8_t* data, std::size_t size, int margin) {
  Input in(data, size);
  const Geometry g = TakeGeometry(in, margin);
  VantorLib::Aperture aperture = TakeAperture(in, g.apW, g.apH);
  CheckGain(aperture, g.rasterHeight);
  const auto make = [&] { Buffer buffer(aperture, g.samplesPerLine, g.rasterHeight, g.lines); };
  const auto imageSize = [&] {
    return Buffer::ImageSize(aperture.Size(), g.samplesPerLine, g.rasterHeight, g.lines);
  };
  for (const auto& [name, count] :
       {std::pair{"samplesPerLine ", g.samplesPerLine}, std::pair{"rasterHeight ", g.rasterHeight},
        std::pair{"lines ", g.lines}}) {
    if (count < 0) {  // the first negative count is the one named
      const std::string named = name + std::to_string(count) + " is negative";
      FUZZ_CHECK(RefusedNaming(make, named), "%s not refused", named.c_str());
      FUZZ_CHECK(RefusedNaming(imageSize, named), "%s not refused by ImageSize", named.c_str());
      return;
    }
  }
  const std::int64_t width =
      std::int64_t{margin} * g.apW + std::int64_t{g.samplesPerLine} * g.rasterHeight;
  const std::int64_t height = std::int64_t{margin} * g.apH + std::int64_t{g.lines} * g.rasterHeight;
  if (width <= 0 || height <= 0) {
    FUZZ_CHECK(RefusedNaming(make, "not positive"), "an empty picture was accepted");
    FUZZ_CHECK(RefusedNaming(imageSize, "not positive"), "ImageSize accepted an empty picture");
    return;
  }
  Buffer buffer(aperture, g.samplesPerLine, g.rasterHeight, g.lines);
  Oracle oracle(aperture, g.samplesPerLine, g.rasterHeight, g.lines);
  FUZZ_CHECK(imageSize() == oracle.Size(), "ImageSize");
  buffer.ClearBuffers();
  oracle.ClearBuffers();
  const auto w = static_cast<std::int32_t>(width), h = static_cast<std::int32_t>(height);

  // The aperture changes between calls, as a host may change it: new weights, a new extent (now
  // and then, for a few operations, one too large for a long run's scratch), moved in or out.
  // The buffer and the oracle hold the same aperture, so both see every change.
  int largeOpsLeft = 0;
  bool largeTaken = false;
  const auto replace = [&](VantorLib::Aperture next) {
    aperture = std::move(next);
    CheckGain(aperture, g.rasterHeight);
  };
  for (int op = 0; op < 48 && !in.Empty(); ++op) {
    if (largeOpsLeft > 0 && --largeOpsLeft == 0) replace(TakeAperture(in, g.apW, g.apH));
    switch (in.Byte() % 10) {
      case 0:
        buffer.ClearBuffers();
        oracle.ClearBuffers();
        break;
      case 1: {
        const Imaging::Point p{in.Coordinate(w), in.Coordinate(h)};
        const double r = in.Value(), gr = in.Value(), b = in.Value();
        if constexpr (kHasAddPixel<Buffer>) {
          buffer.AddPixel(p, r, gr, b);
          oracle.AddPixel(p, r, gr, b);
        } else {
          buffer.AddPixels(p, 1, r, gr, b);
          oracle.AddPixels(p, 1, r, gr, b);
        }
        break;
      }
      case 2:
      case 3: {
        const Imaging::Point p{in.Coordinate(w), in.Coordinate(h)};
        // A large aperture paints only the longest stamp or the shortest long run: each
        // footprint costs the oracle a pass over all of its cells.
        const std::int32_t n = largeOpsLeft > 0
                                   ? std::max(1, 2 * g.rasterHeight - 1 + in.Byte() % 2)
                                   : in.RunLength(g.rasterHeight);
        const double r = in.Value(), gr = in.Value(), b = in.Value();
        if (n < 0) {
          bool refused = false;
          try {
            buffer.AddPixels(p, n, r, gr, b);
          } catch (const std::out_of_range& e) {
            refused = std::string(e.what()).find(std::to_string(n)) != std::string::npos;
          }
          FUZZ_CHECK(refused, "negative run %d not refused with its value", n);
        } else {
          buffer.AddPixels(p, n, r, gr, b);
          oracle.AddPixels(p, n, r, gr, b);
        }
        break;
      }
      case 4:
        CompareImages(buffer, oracle);
        break;
      case 5: {  // reaches the next AddPixel and long run, not the stamps
        const Imaging::Size ap = aperture.Size();
        if (ap.Width > 0 && ap.Height > 0) {
          aperture.Pixels(static_cast<std::int32_t>(in.Bytes(3) % std::uint64_t(ap.Width)),
                          static_cast<std::int32_t>(in.Bytes(3) % std::uint64_t(ap.Height))) =
              in.Value();
        }
        break;
      }
      case 6: {  // the image held and locked by the host: conversion refuses and changes nothing
        auto image = buffer.Image();
        auto held =
            image->LockBits(Imaging::Rectangle({0, 0}, {w, h}), Imaging::ImageLockMode::ReadOnly,
                            Imaging::PixelFormat::Format32bppRgb);
        FUZZ_CHECK(Throws([&] { buffer.BuffersToImage(); }, "locked"),
                   "conversion into a locked image");
        image->UnlockBits(held);
        break;
      }
      case 7:
        if (in.Byte() < 16) {  // now and then: dispose, and everything after is refused
          auto image = buffer.Image();
          buffer.Dispose();
          FUZZ_CHECK(image->IsDisposed(), "image outlived Dispose");
          FUZZ_CHECK(Throws([&] { buffer.ClearBuffers(); }, "disposed"),
                     "ClearBuffers after Dispose");
          FUZZ_CHECK(Throws(
                         [&] {
                           buffer.AddPixels({0, 0}, 1, 1, 1, 1);
                         },
                         "disposed"),
                     "AddPixels after Dispose");
          FUZZ_CHECK(Throws([&] { buffer.BuffersToImage(); }, "disposed"),
                     "BuffersToImage after Dispose");
          FUZZ_CHECK(Throws([&] { (void)buffer.Image(); }, "disposed"), "Image after Dispose");
          buffer.Dispose();
          return;
        }
        break;
      case 8: {  // a new extent: mostly up to 16 x 16, sometimes up to 64 x 64, rarely large
        const std::uint8_t kind = in.Byte();
        if (kind < 8 && g.rasterHeight <= 4 && !largeTaken) {  // once an input at most
          replace(TakeLargeAperture(in));
          largeOpsLeft = 4;
          largeTaken = true;
        } else {
          const int most = kind < 64 ? 65 : 17;
          const auto apW = static_cast<std::int32_t>(in.Byte() % most);
          const auto apH = static_cast<std::int32_t>(in.Byte() % most);
          replace(TakeAperture(in, apW, apH));
        }
        break;
      }
      case 9: {  // moved out (a valid empty aperture stays), onto itself, or moved in
        const std::uint8_t kind = in.Byte() % 3;
        if (kind == 0) {
          VantorLib::Aperture taken(std::move(aperture));
          FUZZ_CHECK(aperture.Size() == (Imaging::Size{0, 0}), "a moved-from aperture");
        } else if (kind == 1) {
          VantorLib::Aperture& same = aperture;
          const VantorLib::Aperture before = aperture;
          aperture = std::move(same);
          FUZZ_CHECK(aperture.Size() == before.Size(), "an aperture moved onto itself");
        } else {
          VantorLib::Aperture next = TakeAperture(in, in.Byte() % 17, in.Byte() % 17);
          aperture = std::move(next);
        }
        break;
      }
    }
  }
  CompareImages(buffer, oracle);
}

}  // namespace fuzz
