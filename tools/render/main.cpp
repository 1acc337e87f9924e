// vantor-render: a small host of VantorLibCpp. It makes or reads a picture, scans it into the runs
// a decoder would hand over, paints them through one or both variants and writes what the host
// would show as PNG files, with timings and how far the fixed-point image lies from the floating
// one.
#include "render/Budget.h"
#include "render/Cleanup.h"
#include "render/Options.h"
#include "render/OutputFiles.h"
#include "render/Paint.h"
#include "render/PictureFiles.h"
#include "render/Scan.h"
#include "render/TestSeams.h"

#include <VantorLibCpp/VantorLibCpp.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if !defined(VANTOR_RENDER_VERSION)
#error "VANTOR_RENDER_VERSION: the project's version, set by the build"
#endif

namespace {

using render::UsageError;

render::Picture SourcePicture(const render::Options& o, render::MemoryBudget& memory) {
  if (!o.input.empty()) return render::ReadPicture(o.input, o.maxPixels, o.background, memory);
  // The card is drawn at the raster's own pixel size, scaled down where that would be huge; the
  // area averaging makes either the same grid.
  double width = static_cast<double>(o.samples) * o.rasterHeight;
  double height = static_cast<double>(o.lines) * o.rasterHeight;
  const double scale = std::min(1.0, std::sqrt(4e6 / (width * height)));
  const auto w = std::max(1, static_cast<std::int32_t>(width * scale));
  const auto h = std::max(1, static_cast<std::int32_t>(height * scale));
  memory.Claim("the test card", double(w) * h * render::Picture::kBytesAPixel);
  return render::TestCard(w, h);
}

int Run(const render::Options& o) {
  // Everything the user gave is checked before any file is touched.
  const VantorLib::Aperture aperture = render::MakeAperture(o.aperture);
  // Sample values are divided by the flat-field gain, so a uniform area shows its own colour.
  double gain = 0;
  try {
    gain = VantorLib::FlatFieldGain(aperture, o.rasterHeight);
  } catch (const std::invalid_argument& e) {
    throw UsageError("--aperture " + o.aperture.text + " with --raster-height " +
                     std::to_string(o.rasterHeight) + ": cannot show a picture (" + e.what() + ")");
  }
  std::vector<render::Arithmetic> variants;
  if (o.variant != render::Variant::Fixed) variants.push_back(render::Arithmetic::Float);
  if (o.variant != render::Variant::Float) variants.push_back(render::Arithmetic::Fixed);
  const bool both = variants.size() == 2;
  const auto say = [&o](const char* format, auto... values) {
    if (o.quiet) return;
    if constexpr (sizeof...(values) == 0) {
      std::fputs(format, stdout);
    } else {
      std::printf(format, values...);
    }
    std::fflush(stdout);  // a line at a time, also into a pipe
  };

  // Every large buffer of the run is counted against the budget before anything is built: the
  // library's picture window (one variant's at a time), the images collected from it (all kept
  // until they are written) and the difference picture, the element grid with the fitted
  // picture, and the runs, at most one an element. The input picture is counted from its header.
  const render::Raster raster{o.samples, o.rasterHeight, o.lines};
  render::MemoryBudget memory(o.maxMemoryMiB);
  const std::string rasterText = "the raster of " + std::to_string(o.lines) + " lines of " +
                                 std::to_string(o.samples) + " samples x " +
                                 std::to_string(o.rasterHeight) + " pixels";
  const Imaging::Size extent = render::PictureExtent(raster);
  const std::int32_t columns = extent.Width;
  double largestWindow = 0;
  for (const render::Arithmetic v : variants) {
    largestWindow = std::max(
        largestWindow, render::PictureBytes(v, o.grey, aperture.Size(), columns, o.rasterHeight));
  }
  const double pixelBytes = o.grey ? 1 : 4;
  const double images =
      double(extent.Width) * extent.Height * pixelBytes * double(variants.size() + (both ? 1 : 0));
  memory.Claim(rasterText + ": the library's picture window", largestWindow);
  memory.Claim(rasterText + ": its images", images);
  const double elements = double(columns) * o.lines;
  memory.Claim(rasterText + ": the element grid", 2 * elements * render::Picture::kBytesAPixel);
  memory.Claim(rasterText + ": its runs", elements * sizeof(render::Run));

  render::Picture source = SourcePicture(o, memory);
  std::vector<std::string> names;
  for (const render::Arithmetic v : variants) names.push_back(std::string(Name(v)) + ".png");
  if (both) names.push_back("difference.png");
  render::OutputSet outputs(o.outDir, names);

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
  const std::vector<render::Run> runs = render::MakeRuns(grid, gain);
  grid = {};

  say("geometry: %d lines of %d samples x %d pixels; %zu runs (%.2f elements a run)\n", o.lines,
      o.samples, o.rasterHeight, runs.size(), elements / static_cast<double>(runs.size()));
  say("aperture: %s, %d x %d, flat-field gain %.3f (sample values divided by it)\n",
      o.aperture.text.c_str(), aperture.Size().Width, aperture.Size().Height, gain);

  // Every variant is rendered before anything is written.
  const bool progress = !o.quiet && o.frames > 1 && ::isatty(STDERR_FILENO);
  std::vector<render::Painted> painted;
  for (const render::Arithmetic v : variants) {
    if (!painted.empty()) render::seams::StopAt("render");
    painted.push_back(render::Paint(v, o.grey, aperture, raster, runs, o.frames, progress));
    const render::Painted& p = painted.back();
    say("%s: %d x %d %s picture; paint %.3f ms, finish %.3f ms a frame (median of %d)\n", Name(v),
        p.image.width, p.image.height, o.grey ? "grey" : "colour", p.paintMs, p.finishMs, o.frames);
  }
  render::Image difference;
  if (both) {
    // Both pictures have the same extent and layout: every pixel is compared, and the difference
    // picture shows 16 * |float - fixed| in each channel.
    const render::Image& floatImage = painted[0].image;
    const render::Image& fixedImage = painted[1].image;
    const int channels = o.grey ? 1 : 3;  // blue, green, red: the fourth byte is always 0
    const auto step = static_cast<std::size_t>(floatImage.channels);
    difference = {floatImage.width, floatImage.height, floatImage.channels,
                  std::vector<std::uint8_t>(floatImage.bytes.size(), 0)};
    int largest[3] = {0, 0, 0};
    double sum[3] = {0, 0, 0}, squares = 0;
    const std::size_t compared =
        static_cast<std::size_t>(floatImage.width) * static_cast<std::size_t>(floatImage.height);
    for (std::size_t i = 0; i < compared; ++i) {
      for (int c = 0; c < channels; ++c) {
        const std::size_t at = i * step + static_cast<std::size_t>(c);
        const int d = std::abs(int{floatImage.bytes[at]} - int{fixedImage.bytes[at]});
        largest[c] = std::max(largest[c], d);
        sum[c] += d;
        squares += double(d) * d;
        difference.bytes[at] = static_cast<std::uint8_t>(std::min(255, d * 16));
      }
    }
    const double n = std::max<double>(1, static_cast<double>(compared));
    const double mse = squares / (channels * n);
    const std::string psnr =
        mse > 0 ? std::to_string(10 * std::log10(255.0 * 255.0 / mse)).substr(0, 5) + " dB"
                : "infinite (identical)";
    if (o.grey) {
      say("fixed against float (%zu pixels, every one): largest difference %d, mean %.3f (grey), "
          "PSNR %s\n",
          compared, largest[0], sum[0] / n, psnr.c_str());
    } else {
      say("fixed against float (%zu pixels, every one): largest difference %d / %d / %d, mean "
          "%.3f / %.3f / %.3f (red / green / blue), PSNR %s\n",
          compared, largest[2], largest[1], largest[0], sum[2] / n, sum[1] / n, sum[0] / n,
          psnr.c_str());
    }
    say("difference.png: 16 x |float - fixed| at every pixel of the picture\n");
  }

  const auto write = [&outputs](const std::string& name, const render::Image& image) {
    outputs.AddPng(
        name, image.width, image.height, image.bytes.data(),
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.channels),
        image.channels == 1 ? render::OutputSet::Pixels::Grey8 : render::OutputSet::Pixels::Bgrx32);
  };
  for (std::size_t i = 0; i < variants.size(); ++i) {
    write(std::string(Name(variants[i])) + ".png", painted[i].image);
  }
  if (both) write("difference.png", difference);
  for (const std::string& path : outputs.Commit()) say("wrote %s\n", path.c_str());
  return 0;
}

int Main(int argc, char** argv) {
  try {
    const render::Options options = render::ParseOptions(argc, argv);
    if (options.help) {
      std::fputs(render::HelpText().c_str(), stdout);
      return 0;
    }
    if (options.version) {
      // GNU style: the tool and its version first; then the library it runs against, and the
      // kernels the library chose for this processor, for bug reports.
      const char* kernels = nullptr;
      try {
        kernels = VantorLibCpp::KernelSet();
      } catch (const std::exception& e) {
        // A kernel set that VANTOR_ONLY names but this processor or build lacks: the environment
        // is wrong, not the tool.
        std::fprintf(stderr, "vantor-render: environment refused: %s\n", e.what());
        return 2;
      }
      std::printf("vantor-render %s\nVantorLibCpp %s\nkernel set: %s\n", VANTOR_RENDER_VERSION,
                  VantorLibCpp::Version(), kernels);
      return 0;
    }
    return Run(options);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "vantor-render: %s\n", e.what());
    return 2;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr,
                 "vantor-render: picture too large: out of memory (try --max-pixels, "
                 "--max-memory or a smaller raster)\n");
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vantor-render: %s\n", e.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  render::InstallCleanupOnSignals();
  const int status = Main(argc, argv);
  // What went to standard output must have arrived: a full disk under `> file` is a failure too.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "vantor-render: standard output cannot be written (%s)\n",
                 std::strerror(errno));
    return status == 0 ? 1 : status;
  }
  return status;
}
