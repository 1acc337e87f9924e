// vantor-render: a small host of VantorLibCpp. It makes or reads a picture, scans it into the runs
// a decoder would hand over, paints them through one or both variants and writes what the host
// would show as PNG files, with timings and how far the fixed-point image lies from the floating
// one.
#include "render/Options.h"
#include "render/OutputFiles.h"
#include "render/PictureFiles.h"
#include "render/Scan.h"

#include <VantorLibCpp/VantorLibCpp.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using render::UsageError;
using Clock = std::chrono::steady_clock;

struct Timings {
  double paintMs = 0, convertMs = 0;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Paints `frames` frames into `buffer`, timing painting and conversion separately.
template <class Buffer>
Timings RenderFrames(Buffer& buffer, const std::vector<render::Run>& runs, std::int32_t frames,
                     const char* name, bool quiet) {
  const bool progress = !quiet && frames > 1 && ::isatty(STDERR_FILENO);
  std::vector<double> paint, convert;
  for (std::int32_t f = 0; f < frames; ++f) {
    if (progress) std::fprintf(stderr, "\r%s: frame %d of %d", name, f + 1, frames);
    const auto t0 = Clock::now();
    buffer.ClearBuffers();
    for (const render::Run& run : runs) buffer.AddPixels(run.p, run.n, run.r, run.g, run.b);
    const auto t1 = Clock::now();
    buffer.BuffersToImage();
    const auto t2 = Clock::now();
    paint.push_back(Milliseconds(t1 - t0));
    convert.push_back(Milliseconds(t2 - t1));
  }
  if (progress) std::fprintf(stderr, "\r%*s\r", 40, "");
  return {Median(paint), Median(convert)};
}

struct Image {
  std::int32_t width = 0, height = 0;
  std::vector<std::uint8_t> bgrx;  // as the library writes it

  std::vector<std::uint8_t> Rgb() const {
    std::vector<std::uint8_t> rgb(bgrx.size() / 4 * 3);
    for (std::size_t i = 0, j = 0; i < bgrx.size(); i += 4, j += 3) {
      rgb[j] = bgrx[i + 2];
      rgb[j + 1] = bgrx[i + 1];
      rgb[j + 2] = bgrx[i];
    }
    return rgb;
  }
};

Image ReadImage(Imaging::Bitmap& bitmap) {
  Image image{bitmap.Width(), bitmap.Height(), {}};
  auto data =
      bitmap.LockBits(Imaging::Rectangle({0, 0}, {image.width, image.height}),
                      Imaging::ImageLockMode::ReadOnly, Imaging::PixelFormat::Format32bppRgb);
  const auto rowBytes = static_cast<std::size_t>(image.width) * 4;
  image.bgrx.resize(rowBytes * static_cast<std::size_t>(image.height));
  for (std::int32_t y = 0; y < image.height; ++y) {
    const auto* row =
        static_cast<const std::uint8_t*>(data.Scan0) + static_cast<std::ptrdiff_t>(y) * data.Stride;
    std::copy_n(row, rowBytes, image.bgrx.begin() + static_cast<std::ptrdiff_t>(y * rowBytes));
  }
  bitmap.UnlockBits(data);
  return image;
}

render::Picture SourcePicture(const render::Options& o) {
  if (!o.input.empty()) return render::ReadPicture(o.input, o.maxPixels, o.background);
  // The card is drawn at the raster's own pixel size, scaled down where that would be huge; the
  // area averaging makes either the same grid.
  double width = static_cast<double>(o.samples) * o.rasterHeight;
  double height = static_cast<double>(o.lines) * o.rasterHeight;
  const double scale = std::min(1.0, std::sqrt(4e6 / (width * height)));
  return render::TestCard(std::max(1, static_cast<std::int32_t>(width * scale)),
                          std::max(1, static_cast<std::int32_t>(height * scale)));
}

int Run(const render::Options& o) {
  // Everything the user gave is checked before any file is touched.
  const VantorLib::Aperture aperture = render::MakeAperture(o.aperture);
  // Sample values are divided by the flat-field gain, so a uniform area shows its own colour.
  const double gain = VantorLib::FlatFieldGain(aperture, o.rasterHeight);
  if (!std::isfinite(gain) || !(gain > 0.0)) {
    throw UsageError("--aperture " + o.aperture.text + ": its weights add up to " +
                     std::to_string(gain) + ", which cannot show a picture");
  }
  const bool wantFloat = o.variant != render::Variant::Fixed;
  const bool wantFixed = o.variant != render::Variant::Float;
  const auto say = [&o](const char* format, auto... values) {
    if (!o.quiet) std::printf(format, values...);
  };

  std::optional<VantorLibCpp::PixelOutBufferCpp> floating;
  std::optional<VantorLibCppInt::PixelOutBufferCppInt> fixed;
  try {
    if (wantFloat) floating.emplace(aperture, o.samples, o.rasterHeight, o.lines);
    if (wantFixed) fixed.emplace(aperture, o.samples, o.rasterHeight, o.lines);
  } catch (const std::exception& e) {
    throw UsageError(std::string("geometry refused: ") + e.what());
  }
  render::Picture source = SourcePicture(o);
  std::vector<std::string> names;
  if (wantFloat) names.push_back("float.png");
  if (wantFixed) names.push_back("fixed.png");
  if (wantFloat && wantFixed) names.push_back("difference.png");
  render::OutputSet outputs(o.outDir, names);

  const std::int32_t columns = o.samples * o.rasterHeight;
  render::Fit fit;
  render::Picture grid =
      render::FitToGrid(source, columns, o.lines, o.rasterHeight, o.stretch, o.background, fit);
  const std::string what = o.input.empty() ? std::string("test card") : o.input;
  say("input: %s, %d x %d pixels; %s %d x %d elements of the %d x %d grid, from column %d, "
      "line %d\n",
      what.c_str(), source.width, source.height,
      o.stretch ? "stretched to" : "fitted (aspect ratio kept) to", fit.columns, fit.rows, columns,
      o.lines, fit.column, fit.row);
  source = {};
  render::Quantise(grid, o.levels);
  const std::vector<render::Run> runs =
      render::MakeRuns(grid, aperture.Size(), o.rasterHeight, gain);

  say("geometry: %d lines of %d samples x %d pixels; %zu runs (%.2f elements a run)\n", o.lines,
      o.samples, o.rasterHeight, runs.size(),
      static_cast<double>(columns) * o.lines / static_cast<double>(runs.size()));
  say("aperture: %s, %d x %d, flat-field gain %.3f (sample values divided by it)\n",
      o.aperture.text.c_str(), aperture.Size().Width, aperture.Size().Height, gain);

  // Renders the frames on one variant, reports its timings and writes its picture.
  const auto renderVariant = [&](auto& buffer, const std::string& name) {
    const Timings t = RenderFrames(buffer, runs, o.frames, name.c_str(), o.quiet);
    Image image = ReadImage(*buffer.Image());
    say("%s: %d x %d image; paint %.3f ms, convert %.3f ms a frame (median of %d)\n", name.c_str(),
        image.width, image.height, t.paintMs, t.convertMs, o.frames);
    outputs.AddPng(name + ".png", image.width, image.height, image.Rgb());
    return image;
  };
  Image floatImage, fixedImage;
  if (floating) floatImage = renderVariant(*floating, "float");
  if (fixed) fixedImage = renderVariant(*fixed, "fixed");
  if (floating && fixed) {
    // Compared over the fixed image's extent from column apW on: its right margin is one aperture
    // narrower, so spots at the end of a line wrap into the first columns of the next row there.
    // Those columns show mid-grey in the difference picture; elsewhere it is 16 * |float - fixed|.
    const std::int32_t skip = std::min(aperture.Size().Width, fixedImage.width);
    Image difference{fixedImage.width, fixedImage.height,
                     std::vector<std::uint8_t>(fixedImage.bgrx.size(), 128)};
    int largest[3] = {0, 0, 0};
    double sum[3] = {0, 0, 0}, squares = 0;
    std::size_t compared = 0;
    for (std::int32_t y = 0; y < fixedImage.height; ++y) {
      for (std::int32_t x = skip; x < fixedImage.width; ++x) {
        const auto fi = static_cast<std::size_t>(x + y * floatImage.width) * 4;
        const auto xi = static_cast<std::size_t>(x + y * fixedImage.width) * 4;
        for (int c = 0; c < 3; ++c) {
          const int d = std::abs(int{floatImage.bgrx[fi + c]} - int{fixedImage.bgrx[xi + c]});
          largest[c] = std::max(largest[c], d);
          sum[c] += d;
          squares += double(d) * d;
          difference.bgrx[xi + c] = static_cast<std::uint8_t>(std::min(255, d * 16));
        }
        ++compared;
      }
    }
    const double n = std::max<double>(1, static_cast<double>(compared));
    const double mse = squares / (3 * n);
    const std::string psnr =
        mse > 0 ? std::to_string(10 * std::log10(255.0 * 255.0 / mse)).substr(0, 5) + " dB"
                : "infinite (identical)";
    say("fixed against float (%zu pixels): largest difference %d / %d / %d, mean %.3f / %.3f / "
        "%.3f (red / green / blue), PSNR %s\n",
        compared, largest[2], largest[1], largest[0], sum[2] / n, sum[1] / n, sum[0] / n,
        psnr.c_str());
    say("difference.png: 16 x |float - fixed|; its first %d columns are mid-grey, not compared: "
        "the fixed image's right margin is one aperture narrower, so spots at the end of a line "
        "wrap into them\n",
        skip);
    outputs.AddPng("difference.png", difference.width, difference.height, difference.Rgb());
  }
  for (const std::string& path : outputs.Commit()) say("wrote %s\n", path.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const render::Options options = render::ParseOptions(argc, argv);
    if (options.help) {
      std::fputs(render::HelpText(), stdout);
      return 0;
    }
    if (options.version) {
      std::printf("vantor-render, VantorLibCpp %s\n", VantorLibCpp::Version());
      return 0;
    }
    return Run(options);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "vantor-render: %s\n", e.what());
    return 2;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr,
                 "vantor-render: picture too large: out of memory (try --max-pixels or "
                 "a smaller raster)\n");
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vantor-render: %s\n", e.what());
    return 1;
  }
}
