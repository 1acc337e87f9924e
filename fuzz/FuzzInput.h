// Reading a fuzz case: the geometry from its trailing bytes, everything else from the front.
#pragma once

#include <VantorLibCpp/VantorLibCpp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace fuzz {

// A failed expectation: say what and stop, so the fuzzer records the input.
#define FUZZ_CHECK(condition, ...)                                                            \
  do {                                                                                        \
    if (!(condition)) {                                                                       \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d) ", #condition, __FILE__, __LINE__); \
      std::fprintf(stderr, __VA_ARGS__);                                                      \
      std::fprintf(stderr, "\n");                                                             \
      std::abort();                                                                           \
    }                                                                                         \
  } while (false)

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool Empty() const { return size_ == 0; }

  // Takes n bytes from the back (zeros once they run out).
  std::uint64_t Back(int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) {
      v = (v << 8) | (size_ > 0 ? data_[--size_] : 0);
    }
    return v;
  }

  std::uint8_t Byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }

  std::uint64_t Bytes(int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | Byte();
    return v;
  }

  std::int32_t Int32() { return static_cast<std::int32_t>(static_cast<std::uint32_t>(Bytes(4))); }

  // Any double: mostly small values on the 0-to-1 scale, sometimes a special one, sometimes raw
  // bits (every NaN, infinity, denormal and huge value there is).
  double Value() {
    const std::uint8_t kind = Byte();
    if (kind < 200) return kind / 160.0 - 0.1;
    static const double kSpecial[] = {std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      -0.0,
                                      -1.0,
                                      1e300,
                                      -1e300,
                                      std::numeric_limits<double>::denorm_min(),
                                      8421505.0,
                                      -8421505.0,
                                      1e9,
                                      1.0};
    if (kind < 240) return kSpecial[kind % (sizeof kSpecial / sizeof kSpecial[0])];
    const std::uint64_t bits = Bytes(8);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }

  // A coordinate: mostly near the buffer, sometimes anywhere in the 32-bit range.
  std::int32_t Coordinate(std::int32_t extent) {
    const std::uint8_t kind = Byte();
    if (kind < 224)
      return static_cast<std::int32_t>(Bytes(2) % static_cast<std::uint64_t>(extent + 40)) - 20;
    return Int32();
  }

  // A run length: mostly 0 .. 3 x rasterHeight + 3, now and then any 32-bit value (a huge run near
  // the picture costs a footprint per column it can reach, so not too often).
  std::int32_t RunLength(std::int32_t rasterHeight) {
    const std::uint8_t kind = Byte();
    if (kind < 248) return static_cast<std::int32_t>(Byte() % (3 * rasterHeight + 4));
    return Int32();
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// Geometry for a buffer, bounded so one case runs in well under a millisecond: apertures up to
// 16 x 16, rasterHeight up to 16, pictures up to 1 << 16 pixels; now and then a negative count
// (-1 .. -16), which every buffer must refuse by name.
struct Geometry {
  std::int32_t apW, apH, rasterHeight, samplesPerLine, lines;
};

// A count from one byte: mostly 0 .. below - 1, the top 16 values -1 .. -16.
inline std::int32_t Count(std::uint64_t byte, std::int32_t below) {
  if (byte >= 240) return 239 - static_cast<std::int32_t>(byte);
  return static_cast<std::int32_t>(byte % static_cast<std::uint64_t>(below));
}

inline Geometry TakeGeometry(Input& in, int margin) {
  Geometry g;
  g.apW = static_cast<std::int32_t>(in.Back(1) % 17);
  g.apH = static_cast<std::int32_t>(in.Back(1) % 17);
  g.rasterHeight = Count(in.Back(1), 17);
  g.samplesPerLine = Count(in.Back(1), 24);
  g.lines = Count(in.Back(1), 24);
  const auto pixels = [&] {
    return (std::int64_t{margin} * g.apW + std::int64_t{g.samplesPerLine} * g.rasterHeight) *
           (std::int64_t{margin} * g.apH + std::int64_t{g.lines} * g.rasterHeight);
  };
  while (pixels() > (1 << 16)) {
    g.samplesPerLine /= 2;
    g.lines /= 2;
  }
  return g;
}

// Aperture weights from the front of the input.
inline VantorLib::Aperture TakeAperture(Input& in, std::int32_t width, std::int32_t height) {
  std::vector<double> weights(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (double& w : weights) w = in.Value();
  return VantorLib::Aperture({width, height}, std::move(weights));
}

// An aperture too large to take from the input, past what a long run's scratch holds as a whole
// copy: weights from a seed (mostly 0 .. 1, a few negative), and now and then one special value
// from the input at a cell the input picks.
inline VantorLib::Aperture TakeLargeAperture(Input& in) {
  static constexpr Imaging::Size kShapes[] = {{270000, 1}, {1, 40000}, {400, 700}, {700, 400}};
  const Imaging::Size size = kShapes[in.Byte() % 4];
  std::vector<double> weights(static_cast<std::size_t>(size.Width) *
                              static_cast<std::size_t>(size.Height));
  std::uint64_t state = in.Bytes(2) * 0x9E3779B97F4A7C15u + 1;
  for (double& w : weights) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    w = static_cast<double>(state >> 53) / 2048.0 * 1.2 - 0.1;
  }
  if (in.Byte() < 64) weights[static_cast<std::size_t>(in.Bytes(3) % weights.size())] = in.Value();
  return VantorLib::Aperture(size, std::move(weights));
}

}  // namespace fuzz
