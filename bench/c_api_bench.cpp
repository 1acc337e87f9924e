// What the C interface costs over the C++ Picture it wraps: the same frame of the standard
// workloads painted through both, one run a call, each line finished as the next begins, rows
// handed to a sink that only counts them. The difference is the per-call work of the C layer (the
// picture's in-use flag, the exception guard, the sink adapter).
#include <vantor.h>

#include "fixtures/Workloads.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// A frame as (line, column) runs, from the workload's buffer positions.
struct PictureRun {
  std::int64_t line;
  std::int32_t column, n;
  double r, g, b;
};

std::vector<PictureRun> PictureFrame(const workloads::Workload& w) {
  std::vector<PictureRun> runs;
  for (const workloads::Run& run : w.Frame()) {
    runs.push_back({(run.p.Y - w.apertureSize / 2) / w.rasterHeight, run.p.X - w.apertureSize / 2,
                    run.n, run.r, run.g, run.b});
  }
  return runs;
}

constexpr std::int32_t kWindow = 4;

int CountRow(void* user, std::int64_t, const std::uint8_t*, std::size_t) {
  ++*static_cast<std::int64_t*>(user);
  return 0;
}

void CppFrame(benchmark::State& state, const workloads::Workload& w, VantorLib::Arithmetic a) {
  const VantorLib::Aperture spot = w.MakeAperture();
  const auto runs = PictureFrame(w);
  const std::int32_t columns = w.samplesPerLine * w.rasterHeight;
  std::int64_t rows = 0;
  const VantorLib::Picture::RowSink sink = [&rows](std::int64_t, const std::uint8_t*, std::size_t) {
    ++rows;
  };
  for (auto _ : state) {
    VantorLib::Picture picture(spot, columns, w.rasterHeight, kWindow, a);
    std::int64_t open = 0;
    for (const PictureRun& run : runs) {
      if (run.line != open)
        picture.FinishLines(open = run.line, VantorLib::RowLayout::Bgrx32, sink);
      picture.Paint(run.line, run.column, run.n, run.r, run.g, run.b);
    }
    picture.Finish(w.lines, VantorLib::RowLayout::Bgrx32, sink);
  }
  benchmark::DoNotOptimize(rows);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(runs.size()));
}

void CFrame(benchmark::State& state, const workloads::Workload& w, vantor_arithmetic a) {
  const VantorLib::Aperture cppSpot = w.MakeAperture();
  vantor_aperture* spot = nullptr;
  vantor_aperture_new(w.apertureSize, w.apertureSize, cppSpot.Data(), &spot);
  const auto runs = PictureFrame(w);
  const std::int32_t columns = w.samplesPerLine * w.rasterHeight;
  std::int64_t rows = 0;
  int failed = 0;
  for (auto _ : state) {
    vantor_picture* picture = nullptr;
    failed |=
        vantor_picture_new(spot, columns, w.rasterHeight, kWindow, a, VANTOR_COLOUR, &picture);
    std::int64_t open = 0;
    for (const PictureRun& run : runs) {
      if (run.line != open) {
        failed |=
            vantor_picture_finish_lines(picture, open = run.line, VANTOR_BGRX32, CountRow, &rows);
      }
      failed |= vantor_picture_paint(picture, run.line, run.column, run.n, run.r, run.g, run.b);
    }
    failed |= vantor_picture_finish(picture, w.lines, VANTOR_BGRX32, CountRow, &rows);
    vantor_picture_free(picture);
  }
  vantor_aperture_free(spot);
  if (failed != 0) state.SkipWithError(vantor_last_error());
  benchmark::DoNotOptimize(rows);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(runs.size()));
}

// The fastest repetition: on a shared machine other work only ever adds time.
double Fastest(const std::vector<double>& times) {
  return *std::min_element(times.begin(), times.end());
}

const bool kRegistered = [] {
  for (const workloads::Workload& w : workloads::StandardWorkloads()) {
    for (const bool fixed : {false, true}) {
      const std::string kind = std::string(fixed ? "fixed/" : "float/") + w.name;
      benchmark::RegisterBenchmark(
          ("c_api/" + kind + "/cpp").c_str(), CppFrame, w,
          fixed ? VantorLib::Arithmetic::Fixed : VantorLib::Arithmetic::Float)
          ->ComputeStatistics("min", Fastest);
      benchmark::RegisterBenchmark(("c_api/" + kind + "/c").c_str(), CFrame, w,
                                   fixed ? VANTOR_FIXED : VANTOR_FLOAT)
          ->ComputeStatistics("min", Fastest);
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
