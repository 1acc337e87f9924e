/*
 * Paints runs through the library into the bytes of an image and times it, and works out the
 * image's extent and an upper figure for the memory a picture holds. Each frame builds a fresh
 * library picture, whose rows come back through a callback into one buffer that the frames share.
 * Painting and finishing are clocked apart, summed over a frame's lines and reduced to medians at
 * the end. The runs must arrive grouped by line.
 */
#include "render/Paint.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

namespace render {

namespace {

using Clock = std::chrono::steady_clock;

// Takes its own copy to sort, so the caller's order stays. An even count averages the middle two:
// 4, 1, 3, 2 gives 2.5. There must be at least one value, so Paint needs at least one frame.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

constexpr double kHugePage = 2.0 * 1024 * 1024;

[[noreturn]] void GeometryRefused(const std::string& reason) {
  throw UsageError("geometry refused: " + reason);
}

}  // namespace

const char* Name(Arithmetic arithmetic) {
  return arithmetic == Arithmetic::Float ? "float" : "fixed";
}

Imaging::Size PictureExtent(const Raster& raster) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  // Multiplied in 64 bits, where two 32-bit factors cannot overflow, so the check sees the true
  // size before the casts narrow it. 160 samples and 120 lines at raster height 4 give 640 x 480.
  const std::int64_t columns = std::int64_t{raster.samples} * raster.rasterHeight;
  const std::int64_t rows = std::int64_t{raster.lines} * raster.rasterHeight;
  if (columns > kMax || rows > kMax) {
    GeometryRefused("a picture of " + std::to_string(columns) + " x " + std::to_string(rows) +
                    " pixels (samples and lines times the raster height) passes " +
                    std::to_string(kMax) + " pixels a side");
  }
  return {static_cast<std::int32_t>(columns), static_cast<std::int32_t>(rows)};
}

double PictureBytes(Arithmetic arithmetic, bool grey, Imaging::Size aperture, std::int32_t columns,
                    std::int32_t rasterHeight) {
  // Reckoned in double, so huge options give a huge figure instead of wrapping round. Raster
  // height 4 and an aperture 3 high give 2 * (8 * 4 + 3) = 70 rows.
  const double rows = 2.0 * (double(kWindowLines) * rasterHeight + aperture.Height);
  const double cells = rows * columns;
  const double planes = grey ? 1 : 3;
  // Float cells are 8 bytes; fixed ones 4, counted as 8 with their bounds.
  static_cast<void>(arithmetic);
  const double cell = 8;
  const double view = grey ? 1 : 4;
  // The planes, their band flags (16 bytes a band of 4096 cells), the live view, a few rows of
  // scratch, and the planes' one block rounded up to whole huge pages.
  const double window =
      cells * (planes * cell + view) + cells / 4096 * 16 + double(columns) * 32 + 2 * kHugePage;
  const double longest = 2.0 * rasterHeight - 1;  // run lengths with a stamp: 1 .. longest
  // The sum of (Width + i) * Height for i = 1 .. longest, in closed form. Raster height 4 and a 3
  // x 3 aperture: longest is 7, so (7 * 3 + 28) * 3 = 147 cells.
  const double stampCells =
      (longest * aperture.Width + longest * (longest + 1) / 2) * aperture.Height;
  // Each stamp plain and padded (up to 8 cells a row more), and each entry's upkeep.
  const double stamps = (2 * stampCells + longest * 8 * aperture.Height) * cell + longest * 256;
  return window + stamps;
}

Painted Paint(Arithmetic arithmetic, bool grey, const VantorLib::Aperture& aperture,
              const Raster& raster, const std::vector<Run>& runs, std::int32_t frames,
              bool progress) {
  const char* name = Name(arithmetic);
  const Imaging::Size extent = PictureExtent(raster);
  const VantorLib::RowLayout layout =
      grey ? VantorLib::RowLayout::Grey8 : VantorLib::RowLayout::Bgrx32;
  Image image{extent.Width, extent.Height, grey ? 1 : 4, {}};
  const std::size_t rowBytes =
      static_cast<std::size_t>(extent.Width) * static_cast<std::size_t>(image.channels);
  image.bytes.resize(rowBytes * static_cast<std::size_t>(extent.Height));
  // Copies each row to its place by row number, cut to rowBytes so that a longer one cannot spill
  // into the next. It holds `image` by reference, so `image` may be moved from only after the last
  // frame.
  const VantorLib::Picture::RowSink sink =
      [&image, rowBytes](std::int64_t row, const std::uint8_t* pixels, std::size_t bytes) {
        std::copy_n(pixels, std::min(bytes, rowBytes),
                    image.bytes.begin() +
                        static_cast<std::ptrdiff_t>(row) * static_cast<std::ptrdiff_t>(rowBytes));
      };
  const VantorLib::Arithmetic variant =
      arithmetic == Arithmetic::Float ? VantorLib::Arithmetic::Float : VantorLib::Arithmetic::Fixed;
  const VantorLib::Channels channels =
      grey ? VantorLib::Channels::Grey : VantorLib::Channels::Colour;
  const std::int32_t window = std::min(kWindowLines, raster.lines);

  std::vector<double> paint, finish;
  for (std::int32_t f = 0; f < frames; ++f) {
    if (progress) std::fprintf(stderr, "\r%s: frame %d of %d", name, f + 1, frames);
    // Declared inside the loop, so one frame's picture is destroyed before the next is built.
    std::optional<VantorLib::Picture> picture;
    try {
      picture.emplace(aperture, extent.Width, raster.rasterHeight, window, variant, channels);
    } catch (const std::exception& e) {
      GeometryRefused(e.what());
    }
    Clock::duration painting{}, finishing{};
    // The runs come line by line: each line is painted whole, then the rows no later line can
    // reach are handed out.
    for (std::size_t i = 0; i < runs.size();) {
      const std::int32_t line = runs[i].line;
      const auto t0 = Clock::now();
      // Comes before the line's own runs are painted. The time the sink takes to copy rows counts
      // as finishing.
      picture->FinishLines(line, layout, sink);
      const auto t1 = Clock::now();
      // Takes at least the run that set `line`, so the outer loop always advances. Lines without
      // runs are passed over.
      for (; i < runs.size() && runs[i].line == line; ++i) {
        const Run& run = runs[i];
        if (grey) {
          picture->Paint(line, run.column, run.n, Luma(run.r, run.g, run.b));
        } else {
          picture->Paint(line, run.column, run.n, run.r, run.g, run.b);
        }
      }
      const auto t2 = Clock::now();
      finishing += t1 - t0;
      painting += t2 - t1;
    }
    const auto t0 = Clock::now();
    // Hands out the rows still open after the last painted line, and adds to the same frame's
    // finishing time.
    picture->Finish(raster.lines, layout, sink);
    finishing += Clock::now() - t0;
    paint.push_back(Milliseconds(painting));
    finish.push_back(Milliseconds(finishing));
  }
  // Blanks the progress line with 40 spaces and leaves the cursor at its start.
  if (progress) std::fprintf(stderr, "\r%*s\r", 40, "");
  return {std::move(image), Median(paint), Median(finish)};
}

}  // namespace render
