// Painting through the library: the one place the tool builds the library's buffers, paints the
// runs into them and reads back what they show.
#pragma once

#include "render/Scan.h"

#include <VantorLibCpp/VantorLibCpp.h>

#include <cstdint>
#include <vector>

namespace render {

enum class Arithmetic { Float, Fixed };

const char* Name(Arithmetic arithmetic);  // "float" or "fixed"

struct Raster {
  std::int32_t samples = 0, rasterHeight = 0, lines = 0;
};

// An image as the library shows it: 4 bytes a pixel (blue, green, red, unused), rows width * 4
// bytes apart.
struct Image {
  std::int32_t width = 0, height = 0;
  std::vector<std::uint8_t> bgrx;
};

// The image extent of the variant's buffer, before it is built: the library's ImageSize, so
// UsageError "geometry refused: ..." with the library's reason for a geometry it would refuse.
Imaging::Size ImageExtent(Arithmetic arithmetic, Imaging::Size aperture, const Raster& raster);

// At most what the variant's buffer costs, from the figures the library documents: 32 bytes a
// pixel (float) or 16 (fixed) for the accumulators, staging area and image, and for the stamp
// table about twice the sum over run lengths i = 1 .. 2 * rasterHeight - 1 of (apW + i) * apH
// weights, taken as 8 bytes each in both variants.
double BufferBytes(Arithmetic arithmetic, Imaging::Size aperture, Imaging::Size extent,
                   std::int32_t rasterHeight);

struct Painted {
  Image image;
  double paintMs = 0, convertMs = 0;  // medians over the frames
};

// Builds the variant's buffer, paints and converts `frames` frames of `runs` (a progress line on
// stderr when `progress`), and returns what the last one shows with the median timings. The
// buffer is gone again when it returns, so only one variant's buffer exists at a time.
Painted Paint(Arithmetic arithmetic, const VantorLib::Aperture& aperture, const Raster& raster,
              const std::vector<Run>& runs, std::int32_t frames, bool progress);

}  // namespace render
