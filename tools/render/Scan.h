// From a picture to what a decoder hands the library: a test card, the aperture, the element
// grid and its runs.
#pragma once

#include "render/Options.h"
#include "render/Picture.h"

#include <VantorLibCpp/VantorLibCpp.h>

#include <vector>

namespace render {

// The test card, drawn at width x height pixels: colour bars, a grey ramp, a fine grating whose
// period shrinks to 2 pixels, saturated and dark patches, and a circle over it all.
Picture TestCard(std::int32_t width, std::int32_t height);

// The library's profile that the --aperture value names (peak weight 1.0; a Gaussian is sized to
// 3 sigma on each side of its centre). UsageError naming the option when the library refuses it.
VantorLib::Aperture MakeAperture(const ApertureSpec& spec);

// Area-averaged resampling to `columns` x `rows`: each output element is the mean of the source
// area it covers, partial source pixels weighted by the part covered.
Picture Resample(const Picture& source, std::int32_t columns, std::int32_t rows);

// Where a picture went in the element grid.
struct Fit {
  std::int32_t columns = 0, rows = 0;  // the picture's extent in elements
  std::int32_t column = 0, row = 0;    // its top-left element
};

// The picture resampled into a `columns` * `rows` grid of elements, each one pixel wide and
// `rasterHeight` pixels tall: fitted inside, keeping its aspect ratio, centred, the rest
// `background`; or, with `stretch`, filling the grid. `fit` says where it went.
Picture FitToGrid(const Picture& source, std::int32_t columns, std::int32_t rows,
                  std::int32_t rasterHeight, bool stretch, const Colour& background, Fit& fit);

// Each channel rounded to the nearest of `levels` evenly spaced values in 0..1.
void Quantise(Picture& picture, std::int32_t levels);

// n spots of one colour on `line`, from `column` on: the picture's own coordinates.
struct Run {
  std::int32_t line, column, n;
  double r, g, b;
};

// Along each row of the element grid, neighbours of equal colour form one run, on the line of
// that row from its first column. Colours are divided by `gain`.
std::vector<Run> MakeRuns(const Picture& grid, double gain);

}  // namespace render
