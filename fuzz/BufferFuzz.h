// The fuzz driver both buffer targets share: a sequence of operations on the library's buffer and
// on the oracle side by side, every image compared byte for byte, every error the documented one.
#pragma once

#include "FuzzInput.h"
#include "oracle/ReferenceRenderer.h"

#include <stdexcept>
#include <string>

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

template <class Buffer, class Oracle>
void FuzzBuffer(const std::uint8_t* data, std::size_t size, int margin) {
  Input in(data, size);
  const Geometry g = TakeGeometry(in, margin);
  VantorLib::Aperture aperture = TakeAperture(in, g.apW, g.apH);
  const std::int64_t width =
      std::int64_t{margin} * g.apW + std::int64_t{g.samplesPerLine} * g.rasterHeight;
  const std::int64_t height = std::int64_t{margin} * g.apH + std::int64_t{g.lines} * g.rasterHeight;
  if (width <= 0 || height <= 0) {
    bool refused = false;
    try {
      Buffer buffer(aperture, g.samplesPerLine, g.rasterHeight, g.lines);
    } catch (const std::invalid_argument&) {
      refused = true;
    }
    FUZZ_CHECK(refused, "an empty picture was accepted");
    return;
  }
  Buffer buffer(aperture, g.samplesPerLine, g.rasterHeight, g.lines);
  Oracle oracle(aperture, g.samplesPerLine, g.rasterHeight, g.lines);
  buffer.ClearBuffers();
  oracle.ClearBuffers();
  const auto w = static_cast<std::int32_t>(width), h = static_cast<std::int32_t>(height);

  for (int op = 0; op < 48 && !in.Empty(); ++op) {
    switch (in.Byte() % 8) {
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
        const std::int32_t n = in.RunLength(g.rasterHeight);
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
      case 5:
        if (g.apW > 0 && g.apH > 0) {  // reaches the next AddPixel and long run, not the stamps
          aperture.Pixels(in.Byte() % g.apW, in.Byte() % g.apH) = in.Value();
        }
        break;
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
    }
  }
  CompareImages(buffer, oracle);
}

}  // namespace fuzz
