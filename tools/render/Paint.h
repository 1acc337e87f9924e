// Painting through the library: the one place the tool builds the library's pictures, paints the
// runs into them and collects the rows they hand out.
#pragma once

#include "render/Scan.h"

#include <VantorLibCpp/VantorLibCpp.h>
#include <VantorLibCpp/picture/Picture.h>

#include <cstdint>
#include <vector>

namespace render {

enum class Arithmetic { Float, Fixed };

const char* Name(Arithmetic arithmetic);  // "float" or "fixed"

struct Raster {
  std::int32_t samples = 0, rasterHeight = 0, lines = 0;
};

// An image as the library hands it out: 4 bytes a pixel (blue, green, red, 0) in colour, 1 in
// grey, rows width * channels bytes apart.
struct Image {
  std::int32_t width = 0, height = 0;
  std::int32_t channels = 4;  // 4 (colour) or 1 (grey)
  std::vector<std::uint8_t> bytes;
};

// The picture's own extent: samples * rasterHeight columns, lines * rasterHeight rows. UsageError
// "geometry refused: ..." naming the extent when either passes what a picture (and a PNG) holds.
Imaging::Size PictureExtent(const Raster& raster);

// Lines open at once in the tool's pictures: a few, so the window stays small however long the
// raster runs.
inline constexpr std::int32_t kWindowLines = 8;

// At most what the variant's picture holds for `columns`, from the figures the library
// documents: 2 * (kWindowLines * rasterHeight + apH) rows of accumulators (three planes in
// colour, one in grey, of 8-byte cells in float and 4-byte cells in fixed, counted as 8 in both
// for the fixed variant's bounds) and of the live view's bytes (4 or 1 a pixel), the planes'
// block rounded up to whole huge pages, and the stamp table: each stamp for run lengths
// i = 1 .. 2 * rasterHeight - 1, (apW + i) * apH cells, plain and padded.
double PictureBytes(Arithmetic arithmetic, bool grey, Imaging::Size aperture, std::int32_t columns,
                    std::int32_t rasterHeight);

struct Painted {
  Image image;
  double paintMs = 0, finishMs = 0;  // medians over the frames
};

// Paints `frames` frames of `runs` into a picture of the variant each (a progress line on stderr
// when `progress`), line by line, finishing each line's rows as soon as no later line can reach
// them, and returns the last frame's rows with the median timings of painting and of finishing.
// A grey picture is painted with the runs' luma (Luma). Only one picture exists at a time.
Painted Paint(Arithmetic arithmetic, bool grey, const VantorLib::Aperture& aperture,
              const Raster& raster, const std::vector<Run>& runs, std::int32_t frames,
              bool progress);

// The grey value of a colour: Rec. 601 weights, 0.299 R + 0.587 G + 0.114 B.
inline double Luma(double r, double g, double b) {
  return 0.299 * r + 0.587 * g + 0.114 * b;
}

}  // namespace render
