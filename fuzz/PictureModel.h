// What a Picture must hand out, for the picture fuzz targets: the literal buffer of its arithmetic
// (tests/oracle) holding the picture's first lines, wide enough that no footprint of a column
// within kReach of the picture reaches a row's end, painted with the same calls at the picture's
// positions plus the buffer's margins, and cropped to the picture.
#pragma once

#include "FuzzInput.h"
#include "oracle/ReferenceRenderer.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <variant>
#include <vector>

namespace fuzz {

class PictureModel {
 public:
  // Columns beyond either edge whose spots the model paints. A spot or a short run's stamp
  // further out lies wholly outside the picture, as long as apW / 2 + 2 * rh stays below it.
  static constexpr std::int32_t kReach = 64;

  // A model of lines 0 .. lines - 1: calls on later lines are left out, so the rows below
  // ExactRows() are the picture's.
  PictureModel(const VantorLib::Aperture& aperture, std::int32_t columns, std::int32_t rh,
               std::int64_t lines, VantorLib::Arithmetic arithmetic, bool grey)
      : columns_(columns),
        rh_(rh),
        lines_(lines),
        apW_(aperture.Size().Width),
        apH_(aperture.Size().Height),
        fixed_(arithmetic == VantorLib::Arithmetic::Fixed),
        grey_(grey),
        marginX_(fixed_ ? apW_ / 2 : apW_),
        marginY_(fixed_ ? apH_ / 2 : apH_),
        left_(kReach + apW_),
        oracle_(MakeOracle(aperture, (2 * left_ + columns + 2 * apW_ + 2 * rh) / rh + 1, rh,
                           static_cast<std::int32_t>(lines) + 1, fixed_)) {
    std::visit([&](auto& o) { width_ = o.Size().Width; }, oracle_);
  }

  // Rows no spot of a line at or past lines() reaches.
  std::int64_t ExactRows() const {
    return std::max<std::int64_t>(0, std::min(lines_ * rh_, lines_ * rh_ + rh_ / 2 - apH_ / 2));
  }
  std::int64_t Lines() const { return lines_; }

  // Pixels a model of `lines` lines holds: what it costs.
  static std::int64_t PixelsFor(std::int32_t apW, std::int32_t apH, std::int32_t columns,
                                std::int32_t rh, std::int64_t lines) {
    const std::int64_t spl = (2 * (kReach + apW) + columns + 2 * apW + 2 * rh) / rh + 1;
    return (2 * apW + spl * rh) * (2 * apH + (lines + 1) * rh);
  }

  // Paint(line, column, n, values) as a picture paints it: values holds R, G, B or one grey value.
  void Paint(std::int64_t line, std::int64_t column, std::int32_t n, const double* values) {
    if (line < 0 || line >= lines_ || n <= 0) return;
    const bool mirrored = column >= -kReach && column <= columns_ + kReach;
    if (n < 2 * rh_) {
      if (mirrored) Spot(line, column, n, values);  // else wholly outside
      return;
    }
    // Footprint by footprint: the copies that can show, alone.
    const std::int64_t first = std::max<std::int64_t>(0, -std::int64_t{kReach} - column);
    const std::int64_t end = std::min<std::int64_t>(n, std::int64_t{columns_} + kReach - column);
    for (std::int64_t k = first; k < end; ++k) Spot(line, column + k, -1, values);
  }

  // PaintLine(line, column, samples, spots x planes) as a picture paints it.
  void PaintLine(std::int64_t line, std::int64_t column, const double* samples, std::size_t spots) {
    if (line < 0 || line >= lines_) return;
    const std::size_t planes = grey_ ? 1 : 3;
    for (std::size_t i = 0; i < spots; ++i) {
      const std::int64_t at = column + static_cast<std::int64_t>(i);
      if (at >= -kReach && at <= columns_ + kReach) Spot(line, at, -1, &samples[i * planes]);
    }
  }

  // Row r (below ExactRows()) in `layout`, as the picture hands it out.
  std::vector<std::uint8_t> Row(std::int64_t r, VantorLib::RowLayout layout) {
    if (stale_) {
      image_ = std::visit([](const auto& o) { return o.Image(); }, oracle_);
      stale_ = false;
    }
    const std::uint8_t* bgrx =
        &image_[static_cast<std::size_t>(((r + marginY_) * width_ + marginX_ + left_) * 4)];
    const std::size_t n = static_cast<std::size_t>(columns_);
    const std::size_t size = layout == VantorLib::RowLayout::Bgrx32  ? 4
                             : layout == VantorLib::RowLayout::Rgb24 ? 3
                                                                     : 1;
    std::vector<std::uint8_t> bytes(n * size, 0);
    for (std::size_t x = 0; x < n; ++x, bgrx += 4) {
      const std::uint8_t red = bgrx[2], green = grey_ ? red : bgrx[1], blue = grey_ ? red : bgrx[0];
      std::uint8_t* const out = &bytes[x * size];
      if (size == 4) {
        out[0] = blue, out[1] = green, out[2] = red;
      } else if (size == 3) {
        out[0] = red, out[1] = green, out[2] = blue;
      } else {
        out[0] = red;
      }
    }
    return bytes;
  }

 private:
  using Oracle = std::variant<oracle::FloatBuffer, oracle::FixedBuffer>;

  static Oracle MakeOracle(const VantorLib::Aperture& aperture, std::int32_t spl, std::int32_t rh,
                           std::int32_t lines, bool fixed) {
    if (fixed) return Oracle(std::in_place_type<oracle::FixedBuffer>, aperture, spl, rh, lines);
    return Oracle(std::in_place_type<oracle::FloatBuffer>, aperture, spl, rh, lines);
  }

  // A run of n >= 0 spots at column c of `line`, or (n = -1) one spot alone, as PaintLine paints
  // it: the float buffer's AddPixel, the fixed one's AddPixels(p, 1, ...).
  void Spot(std::int64_t line, std::int64_t column, std::int32_t n, const double* v) {
    const Imaging::Point p{static_cast<std::int32_t>(column - apW_ / 2 + marginX_ + left_),
                           static_cast<std::int32_t>(line * rh_ + rh_ / 2 - apH_ / 2 + marginY_)};
    const double r = v[0], g = grey_ ? v[0] : v[1], b = grey_ ? v[0] : v[2];
    std::visit(
        [&](auto& o) {
          if constexpr (std::is_same_v<std::decay_t<decltype(o)>, oracle::FloatBuffer>) {
            if (n < 0) {
              o.AddPixel(p, r, g, b);
              return;
            }
          }
          o.AddPixels(p, n < 0 ? 1 : n, r, g, b);
        },
        oracle_);
    stale_ = true;
  }

  std::int32_t columns_, rh_;
  std::int64_t lines_;
  std::int32_t apW_, apH_;
  bool fixed_, grey_;
  std::int32_t marginX_, marginY_, left_;
  Oracle oracle_;
  std::int64_t width_ = 0;
  std::vector<std::uint8_t> image_;
  bool stale_ = true;
};

}  // namespace fuzz
