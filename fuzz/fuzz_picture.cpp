// Fuzz target: a Picture of either arithmetic, colour or grey, against the literal buffer of its
// arithmetic holding the whole picture. Every row handed out and every row the live view shows is
// compared byte for byte; every refused call must be the documented exception and change nothing.
#include "FuzzInput.h"
#include "fixtures/Enumerators.h"
#include "oracle/ReferenceRenderer.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace {

constexpr std::int32_t kReach = 64;  // columns beyond either edge that calls mirror exactly

template <class Oracle>
void FuzzPicture(fuzz::Input& in, const VantorLib::Aperture& aperture, std::int32_t columns,
                 std::int32_t rh, std::int32_t window, VantorLib::Arithmetic arithmetic, bool grey,
                 std::int64_t lines) {
  constexpr bool kFloat = std::is_same_v<Oracle, oracle::FloatBuffer>;
  const std::int32_t apW = aperture.Size().Width, apH = aperture.Size().Height;
  const std::int32_t marginX = kFloat ? apW : apW / 2, marginY = kFloat ? apH : apH / 2;
  const std::int32_t left = kReach + apW;
  const std::int32_t spl = (2 * left + columns + 2 * apW + 2 * rh) / rh + 1;
  Oracle oracle(aperture, spl, rh, static_cast<std::int32_t>(lines) + 1);
  oracle.ClearBuffers();
  const std::int32_t width = oracle.Size().Width;
  VantorLib::Picture picture(aperture, columns, rh, window, arithmetic,
                             grey ? VantorLib::Channels::Grey : VantorLib::Channels::Colour);

  // Oracle painting at column c of line j, as the picture places it: a run of n >= 0 spots, or
  // (n = -1) one spot alone, as PaintLine paints it.
  const auto spot = [&](std::int64_t line, std::int64_t column, std::int32_t n, const double* v) {
    const Imaging::Point p{static_cast<std::int32_t>(column - apW / 2 + marginX + left),
                           static_cast<std::int32_t>(line * rh + rh / 2 - apH / 2 + marginY)};
    const double r = v[0], g = grey ? v[0] : v[1], b = grey ? v[0] : v[2];
    if (n >= 0) {
      oracle.AddPixels(p, n, r, g, b);
    } else if constexpr (kFloat) {
      oracle.AddPixel(p, r, g, b);
    } else {
      oracle.AddPixels(p, 1, r, g, b);
    }
  };
  // Row r of the oracle's image, as Bgrx32 (grey: the red byte three times).
  const auto row = [&](const std::vector<std::uint8_t>& image, std::int64_t r) {
    const auto at = static_cast<std::ptrdiff_t>(((r + marginY) * width + marginX + left) * 4);
    std::vector<std::uint8_t> bytes(image.begin() + at, image.begin() + at + 4 * columns);
    if (grey) {
      for (std::size_t i = 0; i < bytes.size(); i += 4) bytes[i] = bytes[i + 1] = bytes[i + 2];
    }
    return bytes;
  };
  // The picture's bytes of a row as Bgrx32.
  const auto asBgrx = [&](const std::uint8_t* px, VantorLib::RowLayout layout) {
    std::vector<std::uint8_t> out;
    for (std::int32_t x = 0; x < columns; ++x) {
      if (layout == VantorLib::RowLayout::Bgrx32) out.insert(out.end(), px + 4 * x, px + 4 * x + 4);
      if (layout == VantorLib::RowLayout::Rgb24)
        out.insert(out.end(), {px[3 * x + 2], px[3 * x + 1], px[3 * x], 0});
      if (layout == VantorLib::RowLayout::Grey8) out.insert(out.end(), {px[x], px[x], px[x], 0});
    }
    return out;
  };

  std::vector<std::vector<std::uint8_t>> handed;
  VantorLib::RowLayout layout = VantorLib::RowLayout::Bgrx32;
  bool refuse = false;
  const VantorLib::Picture::RowSink sink = [&](std::int64_t r, const std::uint8_t* px,
                                               std::size_t bytes) {
    FUZZ_CHECK(r == static_cast<std::int64_t>(handed.size()), "row %lld out of order",
               static_cast<long long>(r));
    FUZZ_CHECK(
        bytes == static_cast<std::size_t>(columns) * (layout == VantorLib::RowLayout::Bgrx32  ? 4
                                                      : layout == VantorLib::RowLayout::Rgb24 ? 3
                                                                                              : 1),
        "row of %zu bytes", bytes);
    if (refuse && !in.Empty() && in.Byte() < 64) throw std::runtime_error("sink refuses");
    handed.push_back(asBgrx(px, layout));
  };
  const auto finish = [&](auto&& call) {
    refuse = in.Byte() < 32;
    for (;;) {
      try {
        call();
        return;
      } catch (const std::runtime_error& e) {
        FUZZ_CHECK(std::string(e.what()) == "sink refuses", "%s", e.what());
      }
    }
  };
  const std::vector<VantorLib::RowLayout> layouts = enumerators::LayoutsFor(grey);
  const auto layoutFor = [&] { return layouts[in.Byte() % layouts.size()]; };

  for (int op = 0; op < 64 && !in.Empty(); ++op) {
    const std::int64_t open = picture.FirstOpenLine();
    const std::int64_t line = open + in.Byte() % (window + 2) - 1;  // now and then not open
    const bool valid = line >= open && line < open + window && line < lines;
    const std::int32_t column = in.Coordinate(columns);
    const bool mirrored = column >= -kReach && column <= columns + kReach;
    switch (in.Byte() % 5) {
      case 0:
      case 1: {
        const std::int32_t n = in.RunLength(rh);
        const double v[3] = {in.Value(), in.Value(), in.Value()};
        const auto paint = [&] {
          if (grey) {
            picture.Paint(line, column, n, v[0]);
          } else {
            picture.Paint(line, column, n, v[0], v[1], v[2]);
          }
        };
        if (!(line >= open && line < open + window) || n < 0) {
          bool refused = false;
          try {
            paint();
          } catch (const std::out_of_range&) {
            refused = true;
          }
          FUZZ_CHECK(refused, "line %lld or run %d not refused", static_cast<long long>(line), n);
          break;
        }
        if (!valid) break;  // past the picture's length
        if (mirrored && n < 2 * rh) {
          paint();
          spot(line, column, n, v);
        } else if (n >= 2 * rh || !mirrored) {
          paint();
          // Footprint by footprint, or a stamp wholly outside: the copies that can show, alone.
          if (n >= 2 * rh) {
            const std::int64_t first = std::max<std::int64_t>(0, -std::int64_t{kReach} - column);
            const std::int64_t end =
                std::min<std::int64_t>(n, std::int64_t{columns} + kReach - column);
            for (std::int64_t k = first; k < end; ++k) spot(line, column + k, -1, v);
          }
        }
        break;
      }
      case 2: {
        const std::size_t planes = grey ? 1 : 3;
        const std::size_t spots = in.Byte() % 12;
        std::vector<double> samples(spots * planes);
        for (double& s : samples) s = in.Value();
        if (!valid || !mirrored) break;
        picture.PaintLine(line, column, samples.data(), samples.size());
        for (std::size_t i = 0; i < spots; ++i)
          spot(line, column + static_cast<std::int64_t>(i), -1, &samples[i * planes]);
        break;
      }
      case 3: {
        // Before the last line, so the rows handed out stay within the picture's length.
        const std::int64_t to = std::min<std::int64_t>(lines - 1, open + in.Byte() % 3);
        layout = layoutFor();
        if (to > 0) finish([&] { picture.FinishLines(to, layout, sink); });
        break;
      }
      case 4: {
        const VantorLib::RowRange range = picture.Convert();
        const VantorLib::RowRange held = picture.HeldRows();
        FUZZ_CHECK(range.End <= range.First || (range.First >= held.First && range.End <= held.End),
                   "changed rows outside the held ones");
        const std::int64_t end = std::min<std::int64_t>(held.End, lines * rh);
        const std::vector<std::uint8_t> image = oracle.Image();
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(columns) * 4);
        for (std::int64_t r = held.First; r < end; ++r) {
          picture.CopyRows(r, 1, VantorLib::RowLayout::Bgrx32, bytes.data(), bytes.size(), 0);
          FUZZ_CHECK(bytes == row(image, r), "live row %lld differs", static_cast<long long>(r));
        }
        break;
      }
    }
  }
  layout = layoutFor();
  finish([&] { picture.Finish(lines, layout, sink); });
  FUZZ_CHECK(static_cast<std::int64_t>(handed.size()) == lines * rh, "%zu rows handed out",
             handed.size());
  const std::vector<std::uint8_t> image = oracle.Image();
  for (std::size_t r = 0; r < handed.size(); ++r) {
    FUZZ_CHECK(handed[r] == row(image, static_cast<std::int64_t>(r)), "row %zu differs", r);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const auto apW = static_cast<std::int32_t>(in.Back(1) % 9);
  const auto apH = static_cast<std::int32_t>(in.Back(1) % 13);
  const std::int32_t rh = fuzz::Count(in.Back(1), 7);
  const std::int32_t columns = fuzz::Count(in.Back(1), 48);
  const std::int32_t window = fuzz::Count(in.Back(1), 9);
  const std::uint64_t kind = in.Back(1);
  const auto arithmetic = static_cast<VantorLib::Arithmetic>(kind % 3 == 2 ? 7 : kind % 2);
  const bool grey = (kind >> 2) % 2 == 1;
  const std::int64_t lines = static_cast<std::int64_t>(in.Back(1) % 16);
  const VantorLib::Aperture aperture = fuzz::TakeAperture(in, apW, apH);
  if (rh <= 0 || columns <= 0 || window <= 0 || kind % 3 == 2) {
    bool refused = false;
    try {
      VantorLib::Picture picture(aperture, columns, rh, window, arithmetic,
                                 grey ? VantorLib::Channels::Grey : VantorLib::Channels::Colour);
    } catch (const std::invalid_argument&) {
      refused = true;
    }
    FUZZ_CHECK(refused, "a picture of %d columns, raster height %d, window %d accepted", columns,
               rh, window);
    return 0;
  }
  if (arithmetic == VantorLib::Arithmetic::Float) {
    FuzzPicture<oracle::FloatBuffer>(in, aperture, columns, rh, window, arithmetic, grey, lines);
  } else {
    FuzzPicture<oracle::FixedBuffer>(in, aperture, columns, rh, window, arithmetic, grey, lines);
  }
  return 0;
}
