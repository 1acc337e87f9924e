#include "PictureBench.h"

#include <VantorLibCpp/VantorLibCpp.h>

#include "fixtures/Workloads.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace picturebench {

namespace {

using VantorLib::Arithmetic;
using VantorLib::Channels;
using VantorLib::Picture;
using VantorLib::RowLayout;

// A run of the standard frame in the picture's terms: the buffer's position less its margin.
struct Run {
  std::int64_t line;
  std::int32_t column, n;
  double r, g, b;
};

struct Scene {
  workloads::Workload workload;
  VantorLib::Aperture aperture;
  std::vector<Run> runs;                     // the standard frame, the same runs as the buffer's
  std::vector<std::vector<double>> samples;  // each line: one R, G, B triple a column
  double runCells = 0, spotCells = 0;

  explicit Scene(const workloads::Workload& w) : workload(w), aperture(w.MakeAperture()) {
    const std::int32_t apW = aperture.Size().Width, apH = aperture.Size().Height;
    for (const workloads::Run& r : w.Frame()) {
      runs.push_back({(r.p.Y - apH / 2) / w.rasterHeight, r.p.X - apW / 2, r.n, r.r, r.g, r.b});
      runCells += static_cast<double>((apW + r.n) * apH);
    }
    std::mt19937_64 rng(3);
    samples.resize(static_cast<std::size_t>(w.lines));
    for (std::vector<double>& line : samples) {
      line.resize(3 * static_cast<std::size_t>(Columns()));
      for (double& v : line) v = workloads::Unit(rng);
    }
    spotCells = static_cast<double>(Columns()) * w.lines * apW * apH;
  }
  std::int32_t Columns() const { return workload.samplesPerLine * workload.rasterHeight; }
};

void Rate(benchmark::State& state, double cellsPerIteration) {
  state.counters["cells/s"] =
      benchmark::Counter(cellsPerIteration, benchmark::Counter::kIsIterationInvariantRate);
}

// A stream of frames through one picture with a window of one frame, as a video host paints it:
// frame k on lines k * lines .. (k + 1) * lines - 1, then finished, its rows handed to a sink that
// takes them as they are (Bgrx32, the buffer's own bytes, or Grey8). `timeFinishing` false times
// the painting alone.
template <class PaintFrame>
void Frames(benchmark::State& st, const Scene& s, Arithmetic arithmetic, Channels channels,
            bool timeFinishing, PaintFrame paint) {
  Picture picture(s.aperture, s.Columns(), s.workload.rasterHeight, s.workload.lines, arithmetic,
                  channels);
  const RowLayout layout = channels == Channels::Grey ? RowLayout::Grey8 : RowLayout::Bgrx32;
  const Picture::RowSink sink = [](std::int64_t, const std::uint8_t* pixels, std::size_t) {
    benchmark::DoNotOptimize(pixels);
  };
  // Two frames before the timing, so that every page of the window has been touched: the steady
  // state of a long stream, not the first touch of a fresh allocation.
  std::int64_t first = 0;
  for (int warm = 0; warm < 2; ++warm) {
    paint(picture, first);
    first += s.workload.lines;
    picture.FinishLines(first, layout, sink);
  }
  for (auto _ : st) {
    paint(picture, first);
    first += s.workload.lines;
    if (!timeFinishing) st.PauseTiming();
    picture.FinishLines(first, layout, sink);
    benchmark::ClobberMemory();
    if (!timeFinishing) st.ResumeTiming();
  }
}

// The same frames through a window of one line, each line finished as soon as it is painted, as a
// streaming host paints: memory for a line and a spot's height instead of a frame.
void OneLineWindow(benchmark::State& st, const Scene& s, Arithmetic arithmetic) {
  Picture picture(s.aperture, s.Columns(), s.workload.rasterHeight, 1, arithmetic,
                  Channels::Colour);
  const Picture::RowSink sink = [](std::int64_t, const std::uint8_t* pixels, std::size_t) {
    benchmark::DoNotOptimize(pixels);
  };
  std::int64_t first = 0;
  for (auto _ : st) {  // (a window of one line is touched whole by the first line)
    std::size_t i = 0;
    for (std::int64_t l = 0; l < s.workload.lines; ++l) {
      for (; i < s.runs.size() && s.runs[i].line == l; ++i) {
        const Run& r = s.runs[i];
        picture.Paint(first + l, r.column, r.n, r.r, r.g, r.b);
      }
      picture.FinishLines(first + l + 1, RowLayout::Bgrx32, sink);
    }
    first += s.workload.lines;
    benchmark::ClobberMemory();
  }
  Rate(st, s.runCells);
}

void RegisterVariant(const std::string& p, const std::shared_ptr<Scene>& s, Arithmetic a) {
  benchmark::RegisterBenchmark((p + "picture/window").c_str(),
                               [s, a](benchmark::State& st) { OneLineWindow(st, *s, a); });
  const auto runs = [s](Picture& picture, std::int64_t first) {
    for (const Run& r : s->runs) picture.Paint(first + r.line, r.column, r.n, r.r, r.g, r.b);
  };
  const auto greyRuns = [s](Picture& picture, std::int64_t first) {
    for (const Run& r : s->runs) picture.Paint(first + r.line, r.column, r.n, r.r);
  };
  // One spot a column: a line at a time, or one Paint a spot with the same values.
  const auto lines = [s](Picture& picture, std::int64_t first, bool grey) {
    for (std::size_t l = 0; l < s->samples.size(); ++l) {
      const std::vector<double>& v = s->samples[l];
      picture.PaintLine(first + static_cast<std::int64_t>(l), 0, v.data(),
                        grey ? v.size() / 3 : v.size());
    }
  };
  const auto spots = [s](Picture& picture, std::int64_t first, bool grey) {
    for (std::size_t l = 0; l < s->samples.size(); ++l) {
      const double* v = s->samples[l].data();
      const std::int64_t line = first + static_cast<std::int64_t>(l);
      for (std::int32_t c = 0; c < s->Columns(); ++c) {
        if (grey) {
          picture.Paint(line, c, 1, v[c]);
        } else {
          picture.Paint(line, c, 1, v[3 * c], v[3 * c + 1], v[3 * c + 2]);
        }
      }
    }
  };
  struct Entry {
    const char* name;
    Channels channels;
    bool timeFinishing;
    int what;  // 0 runs, 1 PaintLine, 2 one Paint a spot
  };
  for (const Entry& e : {Entry{"picture/frame", Channels::Colour, true, 0},
                         Entry{"picture/paint", Channels::Colour, false, 0},
                         Entry{"picture/grey", Channels::Grey, true, 0},
                         Entry{"picture/line", Channels::Colour, false, 1},
                         Entry{"picture/spots", Channels::Colour, false, 2},
                         Entry{"picture/greyline", Channels::Grey, false, 1},
                         Entry{"picture/greyspots", Channels::Grey, false, 2}}) {
    benchmark::RegisterBenchmark(
        (p + e.name).c_str(), [s, a, e, runs, greyRuns, lines, spots](benchmark::State& st) {
          const bool grey = e.channels == Channels::Grey;
          switch (e.what) {
            case 0:
              if (grey) {
                Frames(st, *s, a, e.channels, e.timeFinishing, greyRuns);
              } else {
                Frames(st, *s, a, e.channels, e.timeFinishing, runs);
              }
              Rate(st, s->runCells);
              break;
            case 1:
              Frames(st, *s, a, e.channels, e.timeFinishing,
                     [&](Picture& picture, std::int64_t first) { lines(picture, first, grey); });
              Rate(st, s->spotCells);
              break;
            default:
              Frames(st, *s, a, e.channels, e.timeFinishing,
                     [&](Picture& picture, std::int64_t first) { spots(picture, first, grey); });
              Rate(st, s->spotCells);
              break;
          }
        });
  }
}

}  // namespace

void Register() {
  for (const auto& w : workloads::StandardWorkloads()) {
    const auto scene = std::make_shared<Scene>(w);
    RegisterVariant("float/" + w.name + "/", scene, Arithmetic::Float);
    RegisterVariant("fixed/" + w.name + "/", scene, Arithmetic::Fixed);
  }
}

void PrintRatios(const std::function<double(const std::string&, const std::string&)>& ratio) {
  std::printf(
      "\nThe Picture, in the same run: frame / buffer: a frame painted, finished and handed out "
      "through a\n  Picture against ClearBuffers, AddPixels and BuffersToImage on the buffer "
      "(target <= 1.10);\n  window / buffer: the same through a window of one line, each line "
      "finished at once;\n  paint / buffer: the painting alone; colour / grey: a colour frame "
      "against a grey one (target >= 2.5);\n  spots / line: one Paint a spot against PaintLine, "
      "colour and grey (target >= 1)\n\n");
  std::printf("%-9s %9s %9s %9s %9s %9s %9s\n", "workload", "frame", "window", "paint", "colour",
              "spots", "spots");
  std::printf("%-9s %9s %9s %9s %9s %9s %9s\n", "", "/ buffer", "/ buffer", "/ buffer", "/ grey",
              "/ line", "/ line gr");
  for (const char* variant : {"float", "fixed"}) {
    for (const auto& w : workloads::StandardWorkloads()) {
      const std::string p = std::string(variant) + "/" + w.name + "/";
      const auto cell = [&](const char* a, const char* b) {
        const double v = ratio(p + a, p + b);
        char text[16];
        if (v == 0) {
          std::snprintf(text, sizeof text, "%9s", "-");
        } else {
          std::snprintf(text, sizeof text, "%8.2fx", v);
        }
        return std::string(text);
      };
      std::printf("%-9s %s %s %s %s %s %s\n", (std::string(variant) + " " + w.name).c_str(),
                  cell("picture/frame", "frame/library").c_str(),
                  cell("picture/window", "frame/library").c_str(),
                  cell("picture/paint", "stamps/library").c_str(),
                  cell("picture/frame", "picture/grey").c_str(),
                  cell("picture/spots", "picture/line").c_str(),
                  cell("picture/greyspots", "picture/greyline").c_str());
    }
  }
  // Fixed against float on the same grey lines: both paint a footprint row at a time, the same
  // spots, so the ratio of frame times is the ratio a spot.
  std::printf(
      "\nGrey PaintLine, fixed / float: the same lines, one spot a column, painting alone (a "
      "spot's "
      "time, fixed against float)\n\n");
  for (const auto& w : workloads::StandardWorkloads()) {
    const double v =
        ratio("fixed/" + w.name + "/picture/greyline", "float/" + w.name + "/picture/greyline");
    std::printf("%-9s %8.2fx\n", w.name.c_str(), v);
  }
}

}  // namespace picturebench
