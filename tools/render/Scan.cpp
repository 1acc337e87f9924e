/*
 * Draws a synthetic picture or takes a loaded one, shrinks or enlarges it to a grid of elements,
 * and turns that grid into runs of equal colour ready for painting. The caller takes the picture
 * through FitToGrid, which relies on Resample, then Quantise, then MakeRuns. Quantising has to
 * come before the runs are made, because runs join only colours that are exactly equal and
 * rounding to few levels is what makes neighbours equal. Nothing is shared between calls: the
 * state is in the pictures passed in and returned.
 */
#include "render/Scan.h"

#include <algorithm>
#include <cmath>

namespace render {

namespace {

// The rectangle is half open, x0 and y0 included, x1 and y1 not, and is clipped to the picture. An
// empty or wholly outside rectangle draws nothing.
void Fill(Picture& p, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, float r,
          float g, float b) {
  for (std::int32_t y = std::max(0, y0); y < std::min(p.height, y1); ++y) {
    for (std::int32_t x = std::max(0, x0); x < std::min(p.width, x1); ++x) {
      float* px = p.At(x, y);
      px[0] = r;
      px[1] = g;
      px[2] = b;
    }
  }
}

}  // namespace

Picture TestCard(std::int32_t width, std::int32_t height) {
  Picture card(width, height);
  // Both helpers round a fraction to a pixel edge. Neighbouring areas compute their common edge
  // from the same fraction, so they leave no gap and no overlap: at width 100 the first bar covers
  // 0 to 12 and the second starts at 13.
  const auto row = [&](double f) { return static_cast<std::int32_t>(std::lround(f * height)); };
  const auto col = [&](double f) { return static_cast<std::int32_t>(std::lround(f * width)); };

  // Colour bars at 75 %: white, yellow, cyan, green, magenta, red, blue, black.
  static const float kBars[8][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0},
                                    {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
  for (int i = 0; i < 8; ++i) {
    Fill(card, col(i / 8.0), 0, col((i + 1) / 8.0), row(0.40), 0.75f * kBars[i][0],
         0.75f * kBars[i][1], 0.75f * kBars[i][2]);
  }
  // A grey ramp from black to white.
  for (std::int32_t x = 0; x < width; ++x) {
    // A card one pixel wide would divide zero by zero here, so it gets black.
    const float v = width > 1 ? static_cast<float>(x) / static_cast<float>(width - 1) : 0.0f;
    Fill(card, x, row(0.40), x + 1, row(0.55), v, v, v);
  }
  // A grating of vertical lines, periods 12, 8, 6, 4, 3, 2 pixels: the spot's blur shows as the
  // finer periods lose their contrast.
  static const int kPeriods[6] = {12, 8, 6, 4, 3, 2};
  for (int i = 0; i < 6; ++i) {
    for (std::int32_t x = col(i / 6.0); x < col((i + 1) / 6.0); ++x) {
      // An odd period gives its extra pixel to the white part: period 3 is two white and one
      // black, period 8 is four and four. The phase counts from the picture's left edge, not from
      // the start of each band.
      const float v = (x % kPeriods[i]) < kPeriods[i] / 2 + kPeriods[i] % 2 ? 1.0f : 0.0f;
      Fill(card, x, row(0.55), x + 1, row(0.70), v, v, v);
    }
  }
  // Saturated patches, then dark ones on black.
  static const float kPatches[6][3] = {
      {1, 0, 0},         {0, 1, 0}, {0, 0, 1}, {0.02f, 0.02f, 0.02f}, {0.05f, 0.05f, 0.05f},
      {0.1f, 0.1f, 0.1f}};
  for (int i = 0; i < 6; ++i) {
    Fill(card, col(i / 6.0), row(0.70), col((i + 1) / 6.0), height, kPatches[i][0], kPatches[i][1],
         kPatches[i][2]);
  }
  // A white circle over everything, centred, as round on the raster as the pixels are square.
  const double cx = width / 2.0, cy = height / 2.0;
  // The ring is 3 % of its radius thick but at least 1.5 pixels, so it stays unbroken on small
  // cards.
  const double radius = 0.42 * std::min(width, height), thickness = std::max(1.5, radius * 0.03);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      if (std::abs(d - radius) <= thickness / 2) Fill(card, x, y, x + 1, y + 1, 1, 1, 1);
    }
  }
  return card;
}

VantorLib::Aperture MakeAperture(const ApertureSpec& spec) {
  try {
    switch (spec.shape) {
      case ApertureSpec::Shape::Gaussian:
        return VantorLib::GaussianAperture(spec.sigma);
      case ApertureSpec::Shape::Disk:
        return VantorLib::DiskAperture(spec.radius);
      case ApertureSpec::Shape::Box:
        break;
    }
    // Box leaves the switch to end here, so every path returns a value.
    return VantorLib::BoxAperture({spec.boxWidth, spec.boxHeight});
  } catch (const std::exception& e) {
    throw UsageError("--aperture " + spec.text + ": " + e.what());
  }
}

// Both target sizes must be positive, as they are divisors. Going from 3 columns to 2, the first
// output spans 0 to 1.5: source pixel 0 weighs 1, pixel 1 weighs 0.5, and the sum is divided by
// 1.5. When enlarging, an output lying inside one source pixel just takes its colour.
Picture Resample(const Picture& source, std::int32_t columns, std::int32_t rows) {
  Picture out(columns, rows);
  const double sx = static_cast<double>(source.width) / columns;
  const double sy = static_cast<double>(source.height) / rows;
  for (std::int32_t oy = 0; oy < rows; ++oy) {
    const double y0 = oy * sy, y1 = (oy + 1) * sy;
    for (std::int32_t ox = 0; ox < columns; ++ox) {
      const double x0 = ox * sx, x1 = (ox + 1) * sx;
      double sum[3] = {0, 0, 0}, area = 0;
      // The product y1 can round to slightly more than the source height, so the limit keeps At
      // inside the picture.
      for (auto y = static_cast<std::int32_t>(y0); y < std::min<double>(y1, source.height); ++y) {
        const double wy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
        for (auto x = static_cast<std::int32_t>(x0); x < std::min<double>(x1, source.width); ++x) {
          const double wgt = wy * (std::min<double>(x + 1, x1) - std::max<double>(x, x0));
          if (wgt <= 0) continue;
          const float* px = source.At(x, y);
          for (int c = 0; c < 3; ++c) sum[c] += wgt * px[c];
          area += wgt;
        }
      }
      float* dst = out.At(ox, oy);
      for (int c = 0; c < 3; ++c) dst[c] = area > 0 ? static_cast<float>(sum[c] / area) : 0.0f;
    }
  }
  return out;
}

Picture FitToGrid(const Picture& source, std::int32_t columns, std::int32_t rows,
                  std::int32_t rasterHeight, bool stretch, const Colour& background, Fit& fit) {
  if (stretch) {
    fit = {columns, rows, 0, 0};
    return Resample(source, columns, rows);
  }
  // In pixels the grid is columns * (rows * rasterHeight); the picture is scaled by the one factor
  // that fits it inside, then rounded to whole elements (at least one each way).
  const double gridWidth = columns, gridHeight = static_cast<double>(rows) * rasterHeight;
  // For a 400 x 300 source, 200 columns, 50 rows and a raster height of 2, the grid is 200 x 100
  // pixels and the scale is 1/3. That gives 133 columns and 300 / 3 / 2 = 50 rows.
  const double scale = std::min(gridWidth / source.width, gridHeight / source.height);
  const auto within = [](double v, std::int32_t most) {
    return static_cast<std::int32_t>(std::clamp(std::round(v), 1.0, static_cast<double>(most)));
  };
  fit.columns = within(source.width * scale, columns);
  fit.rows = within(source.height * scale / rasterHeight, rows);
  // Integer division puts an odd leftover on the right or at the bottom: 67 spare columns become
  // 33 left and 34 right.
  fit.column = (columns - fit.columns) / 2;
  fit.row = (rows - fit.rows) / 2;
  const Picture fitted = Resample(source, fit.columns, fit.rows);
  Picture grid(columns, rows);
  for (std::int32_t y = 0; y < rows; ++y) {
    for (std::int32_t x = 0; x < columns; ++x) {
      const bool inside =
          x >= fit.column && x < fit.column + fit.columns && y >= fit.row && y < fit.row + fit.rows;
      float* dst = grid.At(x, y);
      const float* src = inside ? fitted.At(x - fit.column, y - fit.row) : nullptr;
      for (int c = 0; c < 3; ++c) {
        dst[c] = inside ? src[c] : static_cast<float>(background.rgb[c]);
      }
    }
  }
  return grid;
}

void Quantise(Picture& picture, std::int32_t levels) {
  const float steps = static_cast<float>(levels - 1);
  for (float& v : picture.rgb) v = std::round(std::clamp(v, 0.0f, 1.0f) * steps) / steps;
}

// Runs come out line by line and left to right, cover each element once and never cross a line.
// The gain must not be zero.
std::vector<Run> MakeRuns(const Picture& grid, double gain) {
  // Two passes, the first counting, so the runs take exactly their own memory: no growth.
  const auto runEnd = [&grid](std::int32_t first, std::int32_t line) {
    const float* colour = grid.At(first, line);
    std::int32_t end = first + 1;
    while (end < grid.width && std::equal(colour, colour + 3, grid.At(end, line))) ++end;
    return end;
  };
  std::size_t count = 0;
  for (std::int32_t line = 0; line < grid.height; ++line) {
    // Counting steps with the same runEnd as the filling pass, so the reserved size matches
    // exactly.
    for (std::int32_t first = 0; first < grid.width; first = runEnd(first, line)) ++count;
  }
  std::vector<Run> runs;
  runs.reserve(count);
  for (std::int32_t line = 0; line < grid.height; ++line) {
    for (std::int32_t first = 0; first < grid.width;) {
      const float* colour = grid.At(first, line);
      const std::int32_t end = runEnd(first, line);
      runs.push_back(
          {line, first, end - first, colour[0] / gain, colour[1] / gain, colour[2] / gain});
      first = end;
    }
  }
  return runs;
}

}  // namespace render
