// What saving a row as a PNG costs beside painting it: the streaming example's geometry (512
// columns, 2 rows a line, a 7 × 7 Gaussian spot), grey and colour, a line painted (PaintLine) and
// finished (FinishLines) against the same rows written by VantorLib::PngWriter at levels 1 and 6.
// Every figure is a time per row; the ratio write ÷ paint is the answer (bench/README.md).
#include <VantorLibCpp/VantorLibCpp.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t kColumns = 512;
constexpr std::int32_t kRasterHeight = 2;
constexpr std::int64_t kRowsKept = 4096;  // the rows the writers cycle through

// Line `line` of a generated pass: sync bars, then slanted stripes (the streaming example's).
void Samples(std::int64_t line, bool grey, std::vector<double>& out) {
  const double t = static_cast<double>(line);
  const std::size_t channels = grey ? 1 : 3;
  out.resize(kColumns * channels);
  for (std::size_t c = 0; c < static_cast<std::size_t>(kColumns); ++c) {
    const double u = (static_cast<double>(c) + 0.5 * t) / 96.0;
    const double stripe = 4.0 * std::abs(u - std::floor(u + 0.5)) - 1.0;
    const double value = c < 32 ? static_cast<double>((c / 4) % 2) : 0.5 + 0.3 * stripe;
    for (std::size_t k = 0; k < channels; ++k)
      out[c * channels + k] = value * (1.0 - 0.2 * static_cast<double>(k));
  }
}

VantorLib::Picture MakePicture(bool grey) {
  return VantorLib::Picture(VantorLib::GaussianAperture(1.0), kColumns, kRasterHeight, 16,
                            VantorLib::Arithmetic::Float,
                            grey ? VantorLib::Channels::Grey : VantorLib::Channels::Colour);
}

VantorLib::RowLayout Layout(bool grey) {
  return grey ? VantorLib::RowLayout::Grey8 : VantorLib::RowLayout::Rgb24;
}

// A folder of this process's own for the files, removed at exit.
const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    const auto path =
        std::filesystem::temp_directory_path() / ("vantor_png_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    std::atexit([] { std::filesystem::remove_all(Folder()); });
    return path;
  }();
  return folder;
}

// Painting: one line painted and finished an iteration, its rows handed to a sink that keeps
// nothing. Per row.
void Paint(benchmark::State& state, bool grey) {
  VantorLib::Picture picture = MakePicture(grey);
  std::vector<std::vector<double>> lines(256);  // the samples of 256 lines, cycled
  for (std::size_t l = 0; l < lines.size(); ++l)
    Samples(static_cast<std::int64_t>(l), grey, lines[l]);
  std::int64_t line = 0, rows = 0;
  const VantorLib::Picture::RowSink sink = [&rows](std::int64_t, const std::uint8_t* pixels,
                                                   std::size_t) {
    benchmark::DoNotOptimize(pixels);
    ++rows;
  };
  for (auto _ : state) {
    const std::vector<double>& samples = lines[static_cast<std::size_t>(line % 256)];
    picture.PaintLine(line, 0, samples.data(), samples.size());
    picture.FinishLines(line, Layout(grey), sink);
    ++line;
  }
  state.SetItemsProcessed(rows);
}

// Writing: the same picture's rows, painted beforehand, one written an iteration. Per row.
void Write(benchmark::State& state, bool grey, int level) {
  VantorLib::Picture picture = MakePicture(grey);
  std::vector<double> samples;
  std::vector<std::vector<std::uint8_t>> kept;
  const VantorLib::Picture::RowSink keep = [&kept](std::int64_t, const std::uint8_t* pixels,
                                                   std::size_t bytes) {
    kept.emplace_back(pixels, pixels + bytes);
  };
  for (std::int64_t line = 0; static_cast<std::int64_t>(kept.size()) < kRowsKept; ++line) {
    Samples(line, grey, samples);
    picture.PaintLine(line, 0, samples.data(), samples.size());
    picture.FinishLines(line, Layout(grey), keep);
  }
  // Discarded at the end (never closed): the temporary goes with it.
  VantorLib::PngWriter png((Folder() / "bench.png").string(), kColumns, Layout(grey), level);
  std::int64_t row = 0;
  for (auto _ : state) {
    const std::vector<std::uint8_t>& pixels = kept[static_cast<std::size_t>(row % kRowsKept)];
    png.Write(row, pixels.data(), pixels.size());
    ++row;
  }
  state.SetItemsProcessed(row);
}

void PaintGrey(benchmark::State& s) {
  Paint(s, true);
}
void PaintColour(benchmark::State& s) {
  Paint(s, false);
}
void WriteGrey1(benchmark::State& s) {
  Write(s, true, 1);
}
void WriteGrey6(benchmark::State& s) {
  Write(s, true, 6);
}
void WriteColour1(benchmark::State& s) {
  Write(s, false, 1);
}
void WriteColour6(benchmark::State& s) {
  Write(s, false, 6);
}

}  // namespace

BENCHMARK(PaintGrey)->Name("png/paint/grey");
BENCHMARK(WriteGrey1)->Name("png/write/grey/level1");
BENCHMARK(WriteGrey6)->Name("png/write/grey/level6");
BENCHMARK(PaintColour)->Name("png/paint/colour");
BENCHMARK(WriteColour1)->Name("png/write/colour/level1");
BENCHMARK(WriteColour6)->Name("png/write/colour/level6");

BENCHMARK_MAIN();
