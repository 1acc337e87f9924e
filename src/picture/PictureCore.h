// The bookkeeping behind a Picture: which lines are open, which rows are handed out, where the
// window lies, and every check on the way in. The window (PictureWindow.h) holds the memory.
//
// Rows. A spot of line j has its footprint's top row at j * rh + spotTop (spotTop = rh / 2 -
// apH / 2) and its last at that + apH - 1. FinishLines(L) hands out rows below
// min(L * rh, L * rh + spotTop): no spot of line L or later reaches them, and they lie in lines
// before L (a line's own rows wait for it, so Finish(L) can follow). Let S be FinishedRows() and F
// FirstOpenLine(); then always F * rh + spotTop < S + rh (and F * rh + spotTop >= S unless that is
// below row 0), so the lines F .. F + windowLines - 1 reach no row below S and none at or past
// S + H, where H = windowLines * rh + apH: the rows the window must hold.
//
// Window. It holds 2 * H rows from row `origin`; rows enter as S moves on, and what it holds is
// shifted up to start at S once the hand-out that moved S is over, as soon as the rows with paint
// at or past S are no more than the rows handed out since the last shift, and at the latest once
// S + H passes the end. A shift moves at most H rows' cells, and no more than the rows handed out
// since the last one (when it comes at the latest, those are H or more), so it costs at most one
// move of a cell per cell handed out.
#pragma once

#include <VantorLibCpp/aperture/Aperture.h>
#include <VantorLibCpp/picture/Picture.h>

#include "picture/PictureWindow.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace VantorLib::detail {

class PictureCore {
 public:
  PictureCore(const Aperture& aperture, std::int32_t columns, std::int32_t rasterHeight,
              std::int32_t windowLines, Arithmetic arithmetic, Channels channels);

  std::int32_t Columns() const { return columns_; }
  std::int32_t RasterHeight() const { return rasterHeight_; }
  std::int32_t WindowLines() const { return windowLines_; }
  std::int64_t FirstOpenLine() const { return firstOpenLine_; }
  std::int64_t FinishedRows() const { return finishedRows_; }

  // Inline: the checks every call pays are a few comparisons; the refusals are out of line.
  void Paint(std::int64_t line, std::int32_t column, std::int32_t n, const double* values,
             Channels channels) {
    if (finished_ || handingOut_ || channels != channels_ || line < firstOpenLine_ ||
        line - firstOpenLine_ >= windowLines_ || n <= 0) {
      CheckPaint(line, n, channels);  // throws unless n is 0
      return;
    }
    const double* v = values;
    double divided[3];
    if (gain_ != 1.0) {
      const std::size_t planes = Info(channels_).planes;
      for (std::size_t c = 0; c < planes; ++c) divided[c] = values[c] / gain_;
      v = divided;
    }
    const std::int64_t top = line * rasterHeight_ + spotTop_;
    const std::int64_t left = std::int64_t{column} - spotLeft_;
    window_->PaintRun(top - origin_, left, n, v, PaintClip());
    NotePainted(top, left, std::int64_t{n} - 1 + apW_);
  }
  void PaintLine(std::int64_t line, std::int32_t firstColumn, const double* samples,
                 std::size_t count);
  void FinishLines(std::int64_t line, RowLayout layout, const Picture::RowSink& sink);
  void SetGain(double gain);
  double Gain() const { return gain_; }
  void Finish(std::int64_t lines, RowLayout layout, const Picture::RowSink& sink);
  RowRange Convert();
  RowRange HeldRows() const;
  void CopyRows(std::int64_t firstRow, std::int32_t count, RowLayout layout,
                std::uint8_t* destination, std::size_t destinationBytes,
                std::ptrdiff_t stride) const;

  // For the tests: accumulator planes held (0 once finished), and the bytes the window counts.
  std::size_t PlaneCount() const { return window_ ? window_->PlaneCount() : 0; }
  std::uint64_t WindowBytes() const { return windowBytes_; }

  // The largest line number a picture takes: every row number below it fits comfortably.
  static std::int64_t MaxLine(std::int32_t rasterHeight);

 private:
  // Paint's checks in order, each refusal thrown; returns only when the call is valid.
  [[gnu::cold]] void CheckPaint(std::int64_t line, std::int32_t n, Channels channels) const;
  void RequireOpen(const char* operation) const;
  void RequireNotHandingOut(const char* operation) const;
  void CheckLine(const char* operation, std::int64_t line) const;
  void CheckLayout(const char* operation, RowLayout layout) const;
  void CheckSink(const char* operation, const Picture::RowSink& sink) const;
  // The checks both finishing calls make, in order; `name` names the line argument in errors.
  void CheckFinishing(const char* operation, const char* name, std::int64_t line, RowLayout layout,
                      const Picture::RowSink& sink) const;
  // Hands out rows FinishedRows() .. end - 1 in `layout`, each as soon as the sink has taken it:
  // the lines before the first whose spots reach no row handed out are closed, and the window
  // moves on. A throwing sink leaves the rows it took handed out.
  void HandOut(std::int64_t end, RowLayout layout, const Picture::RowSink& sink);
  // Shifts the window to start at FinishedRows() once the rows the open lines may reach pass its
  // end.
  void MoveWindow();
  // The first line whose spots reach no row below `row`.
  std::int64_t FirstLineFrom(std::int64_t row) const;
  // Widens the rows Convert reports to those a paint call's footprints reached: top-left cell at
  // picture row `top`, column `left`, `width` columns, clipped to the columns and the rows held.
  void NotePainted(std::int64_t top, std::int64_t left, std::int64_t width) {
    if (width <= 0 || apW_ <= 0 || apH_ <= 0 || left >= columns_ || left + width <= 0) return;
    const std::int64_t first = std::max(top, finishedRows_);
    const std::int64_t end = std::min(top + apH_, finishedRows_ + heldRows_);
    if (first >= end) return;
    paintedFirst_ = std::min(paintedFirst_, first);
    paintedEnd_ = std::max(paintedEnd_, end);
  }
  // The rows a paint call may touch now, in window rows.
  RowClip PaintClip() const {
    return {finishedRows_ - origin_, finishedRows_ + heldRows_ - origin_};
  }

  std::int32_t columns_, rasterHeight_, windowLines_;
  Channels channels_;
  std::int64_t apW_, apH_;
  std::int64_t spotLeft_;    // a spot's footprint starts this many columns left of the spot
  std::int64_t spotTop_;     // a line's footprints' top row, from the line's first row
  std::int64_t finishTop_;   // FinishLines' boundary, from the line's first row (spotTop_)
  std::int64_t heldRows_;    // H
  std::int64_t windowRows_;  // 2 * H
  std::int64_t firstOpenLine_ = 0;
  std::int64_t finishedRows_ = 0;
  std::int64_t origin_ = 0;  // the picture row of the window's first row
  // Picture rows [paintedFirst_, paintedEnd_) hold every row painted since the last Convert.
  std::int64_t paintedFirst_ = std::numeric_limits<std::int64_t>::max();
  std::int64_t paintedEnd_ = std::numeric_limits<std::int64_t>::min();
  double gain_ = 1.0;  // sample values are divided by it before painting
  bool finished_ = false;
  bool handingOut_ = false;
  std::uint64_t windowBytes_ = 0;
  std::unique_ptr<PictureWindow> window_;
  std::vector<std::uint8_t> zeroRow_;  // a row no spot reached, in any layout

  friend struct PictureCoreTestAccess;
};

// The internal tests' way to a core built wrong on purpose.
struct PictureCoreTestAccess {
  // Moves FinishLines' boundary `rows` rows down, keeping that much less halo than the spots
  // need: for the test that shows the halo is needed. Before the first call on the core.
  static void ShortenHalo(PictureCore& core, std::int64_t rows) { core.finishTop_ += rows; }
};

}  // namespace VantorLib::detail
