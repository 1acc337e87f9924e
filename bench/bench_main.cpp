// The benchmark suite: the standard workloads W1 to W3 on both variants, whole frames and each
// operation alone and a frame's phases, against the literal algorithm (the tests' oracle) and the
// machine's floors measured in the same run; the Picture's benchmarks (PictureBench.cpp) beside
// them. Ends with a table of the ratios, one of the floors and phases, and the Picture's.
//
//   build/release/bench/vantor_bench            (add --benchmark_filter=REGEX to pick)
//   VANTOR_ONLY=portable build/release/bench/vantor_bench   (one kernel set: avx512, avx2, ...)
#include <VantorLibCpp/VantorLibCpp.h>

#include "PictureBench.h"
#include "fixed_renderer/FixedRaster.h"
#include "fixtures/Workloads.h"
#include "float_renderer/FloatKernels.h"
#include "float_renderer/FloatRaster.h"
#include "oracle/ReferenceRenderer.h"
#include "support/KernelChoice.h"

#include <benchmark/benchmark.h>

#if defined(VANTOR_BENCH_HAVE_OPENCV)
#include "opencv_host.h"
#endif

#include <bit>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using workloads::Run;

struct Scene {
  workloads::Workload workload;
  VantorLib::Aperture aperture;
  std::vector<Run> frame;     // runs of 1 .. 2h - 1: the stamp path
  std::vector<Run> longRuns;  // runs of 2h .. 4h - 1 at the same places: footprint by footprint
  double frameCells = 0, longCells = 0, spotCells = 0;

  explicit Scene(const workloads::Workload& w)
      : workload(w), aperture(w.MakeAperture()), frame(w.Frame()) {
    const double apW = aperture.Size().Width, apH = aperture.Size().Height;
    std::mt19937_64 rng(2);
    for (const Run& r : frame) {
      frameCells += (apW + r.n) * apH;
      spotCells += apW * apH;
    }
    for (std::int32_t l = 0; l < w.lines; ++l) {
      for (std::int32_t c = 0; c < w.samplesPerLine * w.rasterHeight;) {
        const auto n = static_cast<std::int32_t>(
            workloads::Between(rng, 2 * w.rasterHeight, 4 * w.rasterHeight - 1));
        longRuns.push_back({{w.apertureSize / 2 + c, w.apertureSize / 2 + l * w.rasterHeight},
                            n,
                            workloads::Unit(rng),
                            workloads::Unit(rng),
                            workloads::Unit(rng)});
        longCells += n * apW * apH;
        c += n;
      }
    }
  }
  std::int32_t Spl() const { return workload.samplesPerLine; }
  std::int32_t Rh() const { return workload.rasterHeight; }
  std::int32_t Lines() const { return workload.lines; }
};

void Rate(benchmark::State& state, const char* unit, double perIteration) {
  state.counters[unit] =
      benchmark::Counter(perIteration, benchmark::Counter::kIsIterationInvariantRate);
}

template <class Buffer>
void Paint(Buffer& b, const std::vector<Run>& runs) {
  for (const Run& r : runs) b.AddPixels(r.p, r.n, r.r, r.g, r.b);
}

// The roofline of conversion: one pass that reads the three accumulators and writes every pixel's
// four bytes, with no more work per pixel than folding the three values together.
template <class T>
void StreamRoofline(benchmark::State& state, std::size_t pixels) {
  std::vector<T> r(pixels, T(1)), g(pixels, T(2)), b(pixels, T(3));
  std::vector<std::uint32_t> out(pixels);
  using Bits = std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>;
  for (auto _ : state) {
    const T* __restrict rp = r.data();
    const T* __restrict gp = g.data();
    const T* __restrict bp = b.data();
    std::uint32_t* __restrict op = out.data();
    for (std::size_t i = 0; i < pixels; ++i) {
      op[i] = static_cast<std::uint32_t>(std::bit_cast<Bits>(rp[i]) ^ std::bit_cast<Bits>(gp[i]) ^
                                         std::bit_cast<Bits>(bp[i]));
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  Rate(state, "pixels/s", static_cast<double>(pixels));
}

// One read-modify-write pass over three planes of `pixels` cells, one after another in `planes`.
template <class T>
void ReadModifyWritePass(std::vector<T>& planes, std::size_t pixels) {
  T* __restrict r = planes.data();
  T* __restrict g = r + pixels;
  T* __restrict b = g + pixels;
  for (std::size_t i = 0; i < pixels; ++i) {
    r[i] += T(1);
    g[i] += T(2);
    b[i] += T(3);
  }
}

// The memory floor of painting: one read-modify-write pass over three accumulator planes of the
// buffer's size (painting touches every cell at least once, most of them several times).
template <class T>
void ReadModifyWriteRoofline(benchmark::State& state, std::size_t pixels) {
  std::vector<T> planes(3 * pixels, T(1));
  for (auto _ : state) {
    ReadModifyWritePass(planes, pixels);
    benchmark::DoNotOptimize(planes.data());
    benchmark::ClobberMemory();
  }
  Rate(state, "pixels/s", static_cast<double>(pixels));
}

template <class T>
void MemsetRoofline(benchmark::State& state, std::size_t pixels) {
  std::vector<T> planes(3 * pixels);
  for (auto _ : state) {
    for (int c = 0; c < 3; ++c) std::memset(planes.data() + c * pixels, 0, pixels * sizeof(T));
    benchmark::DoNotOptimize(planes.data());
    benchmark::ClobberMemory();
  }
  Rate(state, "pixels/s", static_cast<double>(pixels));
}

// The floor of reading: one pass that reads the three accumulator planes and folds them together.
template <class T>
void ReadRoofline(benchmark::State& state, std::size_t pixels) {
  std::vector<T> planes(3 * pixels, T(1));
  using Bits = std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>;
  for (auto _ : state) {
    const T* __restrict r = planes.data();
    const T* __restrict g = r + pixels;
    const T* __restrict b = g + pixels;
    Bits folded = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
      folded ^= std::bit_cast<Bits>(r[i]) ^ std::bit_cast<Bits>(g[i]) ^ std::bit_cast<Bits>(b[i]);
    }
    benchmark::DoNotOptimize(folded);
  }
  Rate(state, "pixels/s", static_cast<double>(pixels));
}

// The floor of painting with a separate clear: memset of the three planes, then one
// read-modify-write pass over them.
template <class T>
void ClearAndReadModifyWriteRoofline(benchmark::State& state, std::size_t pixels) {
  std::vector<T> planes(3 * pixels, T(1));
  for (auto _ : state) {
    std::memset(planes.data(), 0, planes.size() * sizeof(T));
    ReadModifyWritePass(planes, pixels);
    benchmark::DoNotOptimize(planes.data());
    benchmark::ClobberMemory();
  }
  Rate(state, "pixels/s", static_cast<double>(pixels));
}

// A frame's painting taken apart, on the library's own raster (`Raster`, cells `T`), each part
// on the same footing as in a frame (ClearBuffers first, every band zeroed just before its first
// write):
//   phase/zeroing  ClearBuffers, then the bands of each of the frame's calls readied in turn, as
//                  painting readies them: the zeroing and the band walk alone;
//   phase/kernel   the same with the kernel call of the frame's inline path after each: painting
//                  without its per-call work (the stamp lookup, the checks, the bounds).
// So the kernels take phase/kernel - phase/zeroing, and the per-call work stamps/library -
// phase/kernel.
template <class Raster, class T, class KernelFor, class Scale>
void RegisterPhases(const std::string& p, const std::shared_ptr<Scene>& s, KernelFor kernelFor,
                    Scale scale) {
  using Fn = decltype(kernelFor(std::size_t{0}));
  using C = decltype(scale(0.0));
  struct Call {
    Fn fn;
    std::size_t at;
    const T* weights;
    std::size_t width, rows;
    C r, g, b;
    Vantor::detail::IndexSpan span;
  };
  // The frame's calls that take the inline path (all but a few at the edges), as AddPixels
  // makes them.
  const auto calls = [s, kernelFor, scale](const Raster& raster) {
    std::vector<Call> list;
    const std::int64_t pitch = raster.core.raster.pitch;
    for (const Run& run : s->frame) {
      const auto& stamp = raster.Stamps()[static_cast<std::size_t>(run.n) - 1];
      const std::int64_t base = raster.core.LinearIndex(run.p);
      if (!raster.core.Fits(base, stamp.paddedWidth, stamp.height)) continue;
      const auto width = static_cast<std::size_t>(stamp.paddedWidth);
      list.push_back({kernelFor(width),
                      static_cast<std::size_t>(base),
                      stamp.padded.data(),
                      width,
                      static_cast<std::size_t>(stamp.height),
                      scale(run.r),
                      scale(run.g),
                      scale(run.b),
                      {base, base + (stamp.height - 1) * pitch + stamp.paddedWidth}});
    }
    return list;
  };
  const auto replay = [calls, s](benchmark::State& st, bool kernels) {
    Raster raster(s->aperture, s->Spl(), s->Rh(), s->Lines());
    const std::vector<Call> list = calls(raster);
    T* const r = raster.core.planes.Plane(0);
    T* const g = raster.core.planes.Plane(1);
    T* const b = raster.core.planes.Plane(2);
    const std::ptrdiff_t pitch = raster.core.raster.pitch;
    for (auto _ : st) {
      raster.Clear();
      for (const Call& c : list) {
        raster.core.planes.PrepareForPaint(c.span, [](std::size_t) {});
        if (kernels) {
          c.fn(r + c.at, g + c.at, b + c.at, pitch, c.weights, c.width, c.rows, c.r, c.g, c.b);
        }
      }
      benchmark::DoNotOptimize(r);
      benchmark::ClobberMemory();
    }
    st.counters["calls"] = static_cast<double>(list.size());
  };
  benchmark::RegisterBenchmark((p + "phase/zeroing").c_str(),
                               [replay](benchmark::State& st) { replay(st, false); });
  benchmark::RegisterBenchmark((p + "phase/kernel").c_str(),
                               [replay](benchmark::State& st) { replay(st, true); });
}

// What both variants are measured on: whole frames against the literal algorithm and the OpenCV
// host, painting runs on the stamp and the long-run path, clearing and conversion against their
// rooflines. `T` is the accumulator type.
template <class Buffer, class Oracle, class T>
void RegisterVariant(const std::string& p, const std::shared_ptr<Scene>& s) {
  const auto pixels = [s] {
    const Buffer b(s->aperture, s->Spl(), s->Rh(), s->Lines());
    return static_cast<std::size_t>(b.Image()->Width()) *
           static_cast<std::size_t>(b.Image()->Height());
  }();

  benchmark::RegisterBenchmark((p + "frame/library").c_str(), [s](benchmark::State& st) {
    Buffer b(s->aperture, s->Spl(), s->Rh(), s->Lines());
    for (auto _ : st) {
      b.ClearBuffers();
      Paint(b, s->frame);
      b.BuffersToImage();
    }
    Rate(st, "cells/s", s->frameCells);
  });
  // A live view: the frame converted after every line, as a slow-scan or fax host shows it.
  benchmark::RegisterBenchmark((p + "live/library").c_str(), [s](benchmark::State& st) {
    Buffer b(s->aperture, s->Spl(), s->Rh(), s->Lines());
    for (auto _ : st) {
      b.ClearBuffers();
      for (std::size_t i = 0; i < s->frame.size(); ++i) {
        const Run& r = s->frame[i];
        b.AddPixels(r.p, r.n, r.r, r.g, r.b);
        if (i + 1 == s->frame.size() || s->frame[i + 1].p.Y != r.p.Y) b.BuffersToImage();
      }
    }
    Rate(st, "cells/s", s->frameCells);
  });
  benchmark::RegisterBenchmark((p + "frame/literal").c_str(), [s, pixels](benchmark::State& st) {
    Oracle o(s->aperture, s->Spl(), s->Rh(), s->Lines());
    std::vector<std::uint8_t> image(pixels * 4);
    for (auto _ : st) {
      o.ClearBuffers();
      Paint(o, s->frame);
      o.ConvertInto(image.data());
      benchmark::DoNotOptimize(image.data());
    }
    Rate(st, "cells/s", s->frameCells);
  });
#if defined(VANTOR_BENCH_HAVE_OPENCV)
  benchmark::RegisterBenchmark((p + "frame/opencv").c_str(), [s](benchmark::State& st) {
    opencvhost::Host<T> host(s->aperture, s->Spl(), s->Rh(), s->Lines());
    for (auto _ : st) {
      host.Frame(s->frame);
      benchmark::DoNotOptimize(host.Image().data);
    }
    Rate(st, "cells/s", s->frameCells);
  });
#endif
  for (const auto& [what, runList, cellCount] :
       {std::tuple{std::string("stamps"), &s->frame, s->frameCells},
        std::tuple{std::string("long"), &s->longRuns, s->longCells}}) {
    const std::vector<Run>* const runs = runList;  // named copies: lambdas cannot capture bindings
    const double cells = cellCount;
    const auto paint = [s, runs, cells](auto& target, benchmark::State& st) {
      for (auto _ : st) {
        st.PauseTiming();  // keep the accumulators in range, as a real frame does
        target.ClearBuffers();
        st.ResumeTiming();
        Paint(target, *runs);
      }
      Rate(st, "cells/s", cells);
    };
    benchmark::RegisterBenchmark((p + what + "/library").c_str(), [s, paint](benchmark::State& st) {
      Buffer b(s->aperture, s->Spl(), s->Rh(), s->Lines());
      paint(b, st);
    });
    benchmark::RegisterBenchmark((p + what + "/literal").c_str(), [s, paint](benchmark::State& st) {
      Oracle o(s->aperture, s->Spl(), s->Rh(), s->Lines());
      paint(o, st);
    });
  }

  benchmark::RegisterBenchmark((p + "stamps/roofline").c_str(), [pixels](benchmark::State& st) {
    ReadModifyWriteRoofline<T>(st, pixels);
  });
  benchmark::RegisterBenchmark((p + "floor/read").c_str(),
                               [pixels](benchmark::State& st) { ReadRoofline<T>(st, pixels); });
  benchmark::RegisterBenchmark((p + "floor/clear+rmw").c_str(), [pixels](benchmark::State& st) {
    ClearAndReadModifyWriteRoofline<T>(st, pixels);
  });
  benchmark::RegisterBenchmark((p + "clear/library").c_str(), [s, pixels](benchmark::State& st) {
    Buffer b(s->aperture, s->Spl(), s->Rh(), s->Lines());
    for (auto _ : st) b.ClearBuffers();
    Rate(st, "pixels/s", static_cast<double>(pixels));
  });
  benchmark::RegisterBenchmark((p + "clear/roofline").c_str(),
                               [pixels](benchmark::State& st) { MemsetRoofline<T>(st, pixels); });
  benchmark::RegisterBenchmark((p + "convert/library").c_str(), [s, pixels](benchmark::State& st) {
    Buffer b(s->aperture, s->Spl(), s->Rh(), s->Lines());
    b.ClearBuffers();
    Paint(b, s->frame);
    const auto image = b.Image();
    const Imaging::Rectangle all(Imaging::Point{}, {image->Width(), image->Height()});
    for (auto _ : st) {
      // A write lock by the host: the next conversion cannot trust the image, and converts all.
      Imaging::BitmapData data = image->LockBits(all, Imaging::ImageLockMode::WriteOnly,
                                                 Imaging::PixelFormat::Format32bppRgb);
      image->UnlockBits(data);
      b.BuffersToImage();
    }
    Rate(st, "pixels/s", static_cast<double>(pixels));
  });
  benchmark::RegisterBenchmark((p + "convert/literal").c_str(), [s, pixels](benchmark::State& st) {
    Oracle o(s->aperture, s->Spl(), s->Rh(), s->Lines());
    o.ClearBuffers();
    Paint(o, s->frame);
    std::vector<std::uint8_t> image(pixels * 4);
    for (auto _ : st) {
      o.ConvertInto(image.data());
      benchmark::DoNotOptimize(image.data());
    }
    Rate(st, "pixels/s", static_cast<double>(pixels));
  });
  benchmark::RegisterBenchmark((p + "convert/roofline").c_str(),
                               [pixels](benchmark::State& st) { StreamRoofline<T>(st, pixels); });
}

void RegisterFloat(const std::shared_ptr<Scene>& s) {
  const std::string p = "float/" + s->workload.name + "/";
  RegisterVariant<VantorLibCpp::PixelOutBufferCpp, oracle::FloatBuffer, double>(p, s);
  RegisterPhases<VantorLibCpp::detail::FloatRaster, double>(
      p, s,
      [](std::size_t width) {
        return VantorLibCpp::detail::ActiveFloatKernels().accumulateBlockFor(width);
      },
      [](double v) { return v; });
  const auto spots = [s](auto& target) {
    for (const Run& r : s->frame) target.AddPixel(r.p, r.r, r.g, r.b);
  };
  benchmark::RegisterBenchmark((p + "addpixel/library").c_str(), [s, spots](benchmark::State& st) {
    VantorLibCpp::PixelOutBufferCpp b(s->aperture, s->Spl(), s->Rh(), s->Lines());
    b.ClearBuffers();
    for (auto _ : st) spots(b);
    Rate(st, "cells/s", s->spotCells);
  });
  benchmark::RegisterBenchmark((p + "addpixel/literal").c_str(), [s, spots](benchmark::State& st) {
    oracle::FloatBuffer o(s->aperture, s->Spl(), s->Rh(), s->Lines());
    o.ClearBuffers();
    for (auto _ : st) spots(o);
    Rate(st, "cells/s", s->spotCells);
  });
}

// What saturation costs: the fixed frame painted by the library's own raster with the plain add
// everywhere (wrong in general, the floor), the saturating add everywhere, and the buffer's own
// choice per call from the bounds it keeps.
using VantorLibCppInt::detail::SaturationPolicy;

void PaintFixedWithPolicy(benchmark::State& st, const Scene& s, SaturationPolicy policy) {
  VantorLibCppInt::detail::FixedRaster raster(s.aperture, s.Spl(), s.Rh(), s.Lines());
  std::uint64_t before = 0;
  for (auto _ : st) {
    raster.Clear();
    before = raster.SaturatingCalls();
    for (const Run& run : s.frame)
      VantorLibCppInt::detail::FixedRasterTestAccess::AddRun(raster, policy, run.p, run.n, run.r,
                                                             run.g, run.b);
    benchmark::DoNotOptimize(raster.core.planes.Plane(0));
    benchmark::ClobberMemory();
  }
  Rate(st, "cells/s", s.frameCells);
  if (policy == SaturationPolicy::Bounded) {
    st.counters["saturating calls"] = static_cast<double>(raster.SaturatingCalls() - before);
  }
}

void RegisterFixed(const std::shared_ptr<Scene>& s) {
  const std::string p = "fixed/" + s->workload.name + "/";
  RegisterVariant<VantorLibCppInt::PixelOutBufferCppInt, oracle::FixedBuffer, std::int32_t>(p, s);
  RegisterPhases<VantorLibCppInt::detail::FixedRaster, std::int32_t>(
      p, s,
      [](std::size_t width) {
        return VantorLibCppInt::detail::ActiveFixedKernels().accumulateBlockPlainFor(width);
      },
      [](double v) { return VantorLibCppInt::detail::Scale255(v); });
  for (const auto& [name, policy] : {std::pair{"saturation/plain", SaturationPolicy::Plain},
                                     std::pair{"saturation/always", SaturationPolicy::Always},
                                     std::pair{"saturation/bounded", SaturationPolicy::Bounded}}) {
    benchmark::RegisterBenchmark((p + name).c_str(), [s, policy = policy](benchmark::State& st) {
      PaintFixedWithPolicy(st, *s, policy);
    });
  }
}

// Keeps every run's time per iteration, to print the ratios after the usual report.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions, the median stands for the benchmark; a single run stands for itself.
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        seconds_[run.run_name.str()] = run.GetAdjustedRealTime();
        medians_.insert(run.run_name.str());
      } else if (run.run_type == Run::RT_Iteration && !medians_.count(run.run_name.str())) {
        seconds_[run.run_name.str()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // A benchmark's time an iteration in this run, in its time unit (nanoseconds, the default for
  // every benchmark here), or 0 when it is missing.
  double Time(const std::string& name) const {
    const auto i = seconds_.find(name);
    return i == seconds_.end() ? 0 : i->second;
  }

  // a / b for two benchmarks measured in this run, or 0 when either is missing.
  double Ratio(const std::string& a, const std::string& b) const {
    const auto i = seconds_.find(a), j = seconds_.find(b);
    return (i == seconds_.end() || j == seconds_.end() || j->second == 0) ? 0
                                                                          : i->second / j->second;
  }

 private:
  using Run = benchmark::BenchmarkReporter::Run;
  std::map<std::string, double> seconds_;
  std::set<std::string> medians_;
};

// The processor as it describes itself, read at run time (a virtual machine's may be its
// hypervisor's model rather than the real one).
std::string ProcessorDescription() {
  std::string model = "unknown", family, number;
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    key.erase(key.find_last_not_of(" \t") + 1);
    const std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
    if (key == "model name" && model == "unknown") model = value;
    if (key == "cpu family" && family.empty()) family = value;
    if (key == "model" && number.empty()) number = value;
    if (key == "processor" && value != "0") break;
  }
  std::string text = model;
  if (!family.empty()) text += ", family " + family + " model " + number;
  for (const char* level : {"index2", "index3"}) {
    std::ifstream size(std::string("/sys/devices/system/cpu/cpu0/cache/") + level + "/size");
    std::string value;
    if (size >> value) text += std::string(", L") + (level[5] == '2' ? "2 " : "3 ") + value;
  }
  return text;
}

void PrintRatios(const RatioReporter& r) {
  const auto cell = [](double v, const char* suffix) {
    char text[32];
    if (v == 0)
      std::snprintf(text, sizeof text, "%9s", "-");
    else if (v >= 1000)
      std::snprintf(text, sizeof text, "%8.0f%s", v, suffix);
    else
      std::snprintf(text, sizeof text, "%8.2f%s", v, suffix);
    return std::string(text);
  };
  std::printf("\nRatios, measured side by side in this run on %s (kernels: %s)\n",
              ProcessorDescription().c_str(), VantorLibCpp::KernelSet());
  std::printf(
      "  x literal: how many times faster than the literal algorithm; live / frame: what a frame\n"
      "  converted after every line costs against a plain one; %% roofline: share of the memory\n"
      "  floor (one read-modify-write pass over the accumulators for painting, one streaming pass\n"
      "  for conversion); x memset: clearing against memset of the accumulators; saturation: cost "
      "against the plain wrapping add\n\n");
  const char* head[][2] = {
      {"frame", "x literal"},    {"frame", "x OpenCV"},    {"live", "/ frame"},
      {"stamps", "x literal"},   {"stamps", "% roofl."},   {"long", "x literal"},
      {"addpixel", "x literal"}, {"convert", "x literal"}, {"convert", "% roofl."},
      {"clear", "x memset"},     {"saturate", "bounded"},  {"saturate", "always"}};
  for (int row = 0; row < 2; ++row) {
    std::printf("%-9s", row == 0 ? "workload" : "");
    for (const auto& h : head) std::printf(" %9s", h[row]);
    std::printf("\n");
  }
  for (const char* variant : {"float", "fixed"}) {
    for (const auto& w : workloads::StandardWorkloads()) {
      const std::string p = std::string(variant) + "/" + w.name + "/";
      const auto times = [&](const char* a, const char* b) {
        return cell(r.Ratio(p + a, p + b), "x");
      };
      const auto share = [&](const char* a, const char* b) {
        return cell(100 * r.Ratio(p + a, p + b), "%");
      };
      const std::string cells[] = {times("frame/literal", "frame/library"),
                                   times("frame/opencv", "frame/library"),
                                   times("live/library", "frame/library"),
                                   times("stamps/literal", "stamps/library"),
                                   share("stamps/roofline", "stamps/library"),
                                   times("long/literal", "long/library"),
                                   times("addpixel/literal", "addpixel/library"),
                                   times("convert/literal", "convert/library"),
                                   share("convert/roofline", "convert/library"),
                                   times("clear/roofline", "clear/library"),
                                   times("saturation/bounded", "saturation/plain"),
                                   times("saturation/always", "saturation/plain")};
      std::printf("%-9s", (std::string(variant) + " " + w.name).c_str());
      for (const std::string& c : cells) std::printf(" %s", c.c_str());
      std::printf("\n");
    }
  }
}

// The frame against the machine's floors, and its phases, in microseconds (medians of this run).
void PrintFloors(const RatioReporter& r) {
  std::printf(
      "\nFloors and phases, microseconds a frame (kernels: %s). Floors over the accumulators of\n"
      "the workload's size: memset, read, read-modify-write (rmw), memset then rmw, conversion's\n"
      "stream; frame floor = memset+rmw + conversion's. Phases: zeroing (and the band walk),\n"
      "kernel = phase/kernel - phase/zeroing, per call = stamps/library - phase/kernel, convert =\n"
      "a full conversion.\n\n",
      VantorLibCpp::KernelSet());
  const char* head[] = {"memset",  "read",   "rmw",      "clr+rmw", "conv fl", "frame fl",
                        "zeroing", "kernel", "per call", "convert", "frame",   "/ floor"};
  std::printf("%-9s", "workload");
  for (const char* h : head) std::printf(" %9s", h);
  std::printf("\n");
  for (const char* variant : {"float", "fixed"}) {
    for (const auto& w : workloads::StandardWorkloads()) {
      const std::string p = std::string(variant) + "/" + w.name + "/";
      const auto t = [&](const char* name) { return r.Time(p + name) / 1e3; };
      const double floor = t("floor/clear+rmw") + t("convert/roofline");
      const double values[] = {t("clear/roofline"),
                               t("floor/read"),
                               t("stamps/roofline"),
                               t("floor/clear+rmw"),
                               t("convert/roofline"),
                               floor,
                               t("phase/zeroing"),
                               t("phase/kernel") - t("phase/zeroing"),
                               t("stamps/library") - t("phase/kernel"),
                               t("convert/library"),
                               t("frame/library"),
                               floor > 0 ? t("frame/library") / floor : 0};
      std::printf("%-9s", (std::string(variant) + " " + w.name).c_str());
      for (const double v : values) std::printf(" %9.1f", v);
      std::printf("\n");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The machines are shared and noisy: by default every benchmark runs five times, interleaved at
  // random with the others, and the ratios use the medians. Flags given on the command line win.
  std::vector<char*> args(argv, argv + argc);
  std::string defaults[] = {"--benchmark_repetitions=5",
                            "--benchmark_enable_random_interleaving=true",
                            "--benchmark_report_aggregates_only=true", "--benchmark_min_time=0.1"};
  for (std::string& d : defaults) {
    const std::string flag = d.substr(0, d.find('='));
    bool given = false;
    for (int i = 1; i < argc; ++i) given = given || std::string(argv[i]).rfind(flag, 0) == 0;
    if (!given) args.insert(args.begin() + 1, d.data());
  }
  argc = static_cast<int>(args.size());
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (const auto& w : workloads::StandardWorkloads()) {
    const auto scene = std::make_shared<Scene>(w);
    RegisterFloat(scene);
    RegisterFixed(scene);
  }
  picturebench::Register();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter);
  PrintFloors(reporter);
  picturebench::PrintRatios(
      [&reporter](const std::string& a, const std::string& b) { return reporter.Ratio(a, b); });
  benchmark::Shutdown();
  return 0;
}
