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
  const double gain = VantorLib::FlatFieldGain(aperture, o.rasterHeight);
  if (!std::isfinite(gain) || !(gain > 0.0)) {
    throw UsageError("--aperture " + o.aperture.text + ": its weights add up to " +
                     std::to_string(gain) + ", which cannot show a picture");
  }
  std::vector<render::Arithmetic> variants;
  if (o.variant != render::Variant::Fixed) variants.push_back(render::Arithmetic::Float);
  if (o.variant != render::Variant::Float) variants.push_back(render::Arithmetic::Fixed);
  const bool both = variants.size() == 2;
  const auto say = [&o](const char* format, auto... values) {
    if (o.quiet) return;
    std::printf(format, values...);
    std::fflush(stdout);  // a line at a time, also into a pipe
  };

  // Every large buffer of the run is counted against the budget before anything is built: the
  // library's buffers (one variant's at a time), the images read back from them (all kept until
  // they are written) and the difference picture, the element grid with the fitted picture, and
  // the runs, at most one an element. The input picture is counted from its header.
  const render::Raster raster{o.samples, o.rasterHeight, o.lines};
  render::MemoryBudget memory(o.maxMemoryMiB);
  const std::string rasterText = "the raster of " + std::to_string(o.lines) + " lines of " +
                                 std::to_string(o.samples) + " samples x " +
                                 std::to_string(o.rasterHeight) + " pixels";
  std::vector<Imaging::Size> extents;
  double largestBuffer = 0, images = 0;
  for (const render::Arithmetic v : variants) {
    extents.push_back(render::ImageExtent(v, aperture.Size(), raster));
    const Imaging::Size e = extents.back();
    largestBuffer =
        std::max(largestBuffer, render::BufferBytes(v, aperture.Size(), e, o.rasterHeight));
    images += double(e.Width) * e.Height * 4 * (both && v == render::Arithmetic::Fixed ? 2 : 1);
  }
  memory.Claim(rasterText + ": the library's buffer", largestBuffer);
  memory.Claim(rasterText + ": its images", images);
  const std::int32_t columns = o.samples * o.rasterHeight;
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
  const std::vector<render::Run> runs =
      render::MakeRuns(grid, aperture.Size(), o.rasterHeight, gain);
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
    painted.push_back(render::Paint(v, aperture, raster, runs, o.frames, progress));
    const render::Painted& p = painted.back();
    say("%s: %d x %d image; paint %.3f ms, convert %.3f ms a frame (median of %d)\n", Name(v),
        p.image.width, p.image.height, p.paintMs, p.convertMs, o.frames);
  }
  render::Image difference;
  if (both) {
    const render::Image& floatImage = painted[0].image;
    const render::Image& fixedImage = painted[1].image;
    // Compared over the fixed image's extent from column apW on: its right margin is one aperture
    // narrower, so spots at the end of a line wrap into the first columns of the next row there.
    // Those columns show mid-grey in the difference picture; elsewhere it is 16 * |float - fixed|.
    const std::int32_t skip = std::min(aperture.Size().Width, fixedImage.width);
    difference = {fixedImage.width, fixedImage.height,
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
  }

  const auto write = [&outputs](const std::string& name, const render::Image& image) {
    outputs.AddPng(name, image.width, image.height, image.bgrx.data(),
                   static_cast<std::size_t>(image.width) * 4);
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
      std::printf("vantor-render %s\nVantorLibCpp %s\nkernel set: %s\n", VANTOR_RENDER_VERSION,
                  VantorLibCpp::Version(), VantorLibCpp::KernelSet());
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
