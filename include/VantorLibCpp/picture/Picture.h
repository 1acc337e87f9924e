/// \file
/// A picture painted by (line, column) with centred spots, whose finished rows are handed out.
#pragma once

#include <VantorLibCpp/aperture/Aperture.h>
#include <VantorLibCpp/export.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace VantorLib {

/// Which renderer paints a Picture.
enum class Arithmetic : std::int32_t {
  Float = 0,  ///< 64-bit floating accumulators, as VantorLibCpp::PixelOutBufferCpp
  Fixed = 1   ///< 32-bit fixed-point accumulators, as VantorLibCppInt::PixelOutBufferCppInt
};

/// What one sample of a Picture holds.
enum class Channels : std::int32_t {
  Colour = 0,  ///< red, green and blue
  Grey = 1     ///< one value, held in one accumulator plane
};

/// The bytes of a row a Picture hands out.
enum class RowLayout : std::int32_t {
  Bgrx32 = 0,  ///< 4 bytes a pixel: blue, green, red, 0
  Rgb24 = 1,   ///< 3 bytes a pixel: red, green, blue
  Grey8 = 2    ///< 1 byte a pixel; grey pictures only
};

/// Picture rows First .. End - 1; empty when End <= First.
struct RowRange {
  std::int64_t First = 0;  ///< the first row
  std::int64_t End = 0;    ///< one past the last row
};

/// A picture `columns` pixels wide and of any length, painted line by line with spots centred on
/// their (line, column), in colour or grey, with either arithmetic. Only a window of lines is held
/// in memory; rows no spot can reach any more are handed to the host as they are finished.
///
/// Geometry: line j covers pixel rows j * rh .. (j + 1) * rh - 1 (rh = rasterHeight); a spot of
/// line j at column c has its footprint's top-left cell at pixel
/// (c - apW / 2, j * rh + rh / 2 - apH / 2): centred. Cells outside the picture's columns or above
/// row 0 are dropped; nothing wraps into another row.
///
/// Exactness: every byte handed out equals the byte of the matching buffer (PixelOutBufferCpp for
/// Float, PixelOutBufferCppInt for Fixed) tall enough for the whole picture and wide enough that no
/// footprint reaches a row's end, painted with the same calls and cropped; a grey picture's byte is
/// that buffer's red byte painted with R = G = B. The window's size never changes a byte.
///
/// Memory: the window holds 2 * (windowLines * rh + apH) rows of `columns` pixels: one
/// accumulator plane (grey) or three (colour) of 8-byte (Float) or 4-byte (Fixed) cells, and the
/// bytes of the live view (1 a pixel grey, 4 colour); never more, however long the picture runs.
/// As rows are handed out, what it holds is shifted up by the rows handed out since the last shift:
/// as soon as the rows below them that may hold paint are no more than those rows, and at the
/// latest when the rows the open lines reach would pass the window's end. A shift moves only the
/// rows that may hold paint, so moving the window costs at most one move of a cell per cell handed
/// out.
///
/// Errors are exceptions naming the operation and the value; a failed call changes nothing.
/// Every call on a moved-from picture is std::logic_error. A sink may read the picture (Convert,
/// HeldRows, CopyRows) but not paint or finish it (std::logic_error): its row is converted already.
/// Movable, not copyable; not thread-safe: one thread at a time.
class VANTORLIBCPP_EXPORT Picture {
 public:
  /// Receives one finished row: its number, its pixels in the requested layout, their byte count.
  using RowSink =
      std::function<void(std::int64_t row, const std::uint8_t* pixels, std::size_t bytes)>;

  /// A picture painted with a copy of `aperture`.
  /// \param aperture the spot; copied, so the caller may change or drop it afterwards
  /// \param columns the picture's width in pixels, > 0
  /// \param rasterHeight pixel rows a line, > 0
  /// \param windowLines lines open for painting at once, > 0: memory grows with it, never with
  ///        the picture's length
  /// \param arithmetic which renderer paints
  /// \param channels colour (three planes) or grey (one)
  ///
  /// std::invalid_argument for a count <= 0 or an unknown enumerator; std::bad_alloc when the
  /// window's memory passes Imaging::kMaxObjectBytes or cannot be allocated.
  Picture(const Aperture& aperture, std::int32_t columns, std::int32_t rasterHeight,
          std::int32_t windowLines, Arithmetic arithmetic = Arithmetic::Float,
          Channels channels = Channels::Colour);
  Picture(Picture&&) noexcept;             ///< takes the state; the source may only be destroyed
  Picture& operator=(Picture&&) noexcept;  ///< takes the state
  Picture(const Picture&) = delete;        ///< not copyable
  Picture& operator=(const Picture&) = delete;  ///< not copyable
  ~Picture();                                   ///< frees the window

  /// The picture's width in pixels.
  std::int32_t Columns() const;
  /// Pixel rows a line.
  std::int32_t RasterHeight() const;
  /// Lines open for painting at once.
  std::int32_t WindowLines() const;
  /// The first line that may still be painted: lines before it are finished. Lines
  /// FirstOpenLine() .. FirstOpenLine() + WindowLines() - 1 are open.
  std::int64_t FirstOpenLine() const;
  /// Rows 0 .. FinishedRows() - 1 have been handed out.
  std::int64_t FinishedRows() const;

  /// Paints a run of n colour spots at columns column .. column + n - 1 of `line`, exactly as the
  /// buffer's AddPixels(p, n, R, G, B): one stamp for n < 2 * rh, else footprint by footprint;
  /// n = 0 paints nothing. Cells outside the columns are dropped, the run's path and weights
  /// unchanged. std::logic_error once finished; std::invalid_argument on a grey picture;
  /// std::out_of_range for a line that is not open or n < 0 (checked in that order).
  void Paint(std::int64_t line, std::int32_t column, std::int32_t n, double R, double G, double B);
  /// The grey twin of the colour Paint: std::invalid_argument on a colour picture.
  void Paint(std::int64_t line, std::int32_t column, std::int32_t n, double value);
  /// Paints one spot a column from firstColumn, in order: `samples` holds `count` doubles, R, G, B
  /// triples in a colour picture (std::invalid_argument unless count is a multiple of 3), one value
  /// a spot in a grey one. Each spot is painted exactly as the float buffer's AddPixel or the fixed
  /// one's AddPixels(p, 1, ...). std::invalid_argument for null samples with count > 0; lines
  /// and finishing as for Paint.
  void PaintLine(std::int64_t line, std::int32_t firstColumn, const double* samples,
                 std::size_t count);

  /// Promises that no line before `line` is painted again, and hands every row of the lines before
  /// it that no later spot can reach (rows below min(line * rh, line * rh + rh / 2 - apH / 2)), not
  /// yet handed out, to `sink`, top to bottom, each exactly once, in `layout`: rows of `line`
  /// itself wait for a later call or are dropped by Finish(line), so FinishLines(L) then Finish(L)
  /// always hands out exactly L * rh rows. `bytes` = columns * 4, 3 or 1, the pointer valid during
  /// the call. The window moves on; a line at or before FirstOpenLine() promises nothing new. A
  /// sink that throws stops the hand-out after the rows it took; the exception propagates, and the
  /// next call resumes at the refused row. FirstOpenLine() then moves only to the first line whose
  /// spots reach no row handed out, so the lines still open never touch one. std::logic_error once
  /// finished or when called from a sink of this picture; std::invalid_argument for an unknown
  /// layout, Grey8 on a colour picture or an empty sink; std::out_of_range for a negative line (or
  /// one so far on that its rows pass 2^60).
  void FinishLines(std::int64_t line, RowLayout layout, const RowSink& sink);
  /// Ends the picture after `lines` lines: hands out every remaining row below lines * rh, as
  /// FinishLines does (rows nothing reached are zero; spots reaching below the end are cut off),
  /// and frees the window. After it, painting, finishing and Convert are std::logic_error, and no
  /// rows are held. std::out_of_range when lines * rh lies before FinishedRows(); a sink that
  /// throws leaves the picture open from the first line whose spots reach no row handed out, to
  /// be finished again from the refused row. Checked as FinishLines is.
  void Finish(std::int64_t lines, RowLayout layout, const RowSink& sink);

  /// Divides every sample value later calls paint (R, G, B or the grey value, in Paint and
  /// PaintLine) by `gain` before painting it, with one IEEE division: the bytes are exactly those
  /// of a host dividing its values by `gain` itself. Pass FlatFieldGain or PeakRowGain here. The
  /// default is 1.0 (values painted as given). std::invalid_argument, naming the value and
  /// changing nothing, unless `gain` is a finite, normal number (not 0, subnormal, infinite or
  /// NaN); negative gains are taken.
  void SetGain(double gain);
  /// The gain later sample values are divided by: 1.0 until SetGain.
  double Gain() const;

  /// Converts what changed in the window for a live view; returns the rows whose pixels may have
  /// changed since the last Convert: never fewer than did, empty when nothing did, and none
  /// outside the rows the footprints painted since then reach (after painting one line, the rows
  /// its spots cover), all within HeldRows(). Costs the changed bands of 4096 cells, not the
  /// window. std::logic_error once finished.
  RowRange Convert();
  /// The rows held in memory now: FinishedRows() .. FinishedRows() + windowLines * rh + apH - 1,
  /// every row an open line can reach; empty once finished.
  RowRange HeldRows() const;
  /// Copies `count` held rows from `firstRow` in `layout` into `destination`, rows `stride` bytes
  /// apart, as the last Convert() left them (what was painted since shows after the next one);
  /// count = 0 copies nothing. std::out_of_range for count < 0 or rows outside HeldRows();
  /// std::invalid_argument for an unknown layout, Grey8 on a colour picture, a null destination, a
  /// stride below a row's bytes (count > 1), or fewer than (count - 1) * stride + row bytes.
  void CopyRows(std::int64_t firstRow, std::int32_t count, RowLayout layout,
                std::uint8_t* destination, std::size_t destinationBytes,
                std::ptrdiff_t stride) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace VantorLib
