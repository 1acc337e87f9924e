#include "picture/PictureCore.h"

#include <VantorLibCpp/imaging/Limits.h>

#include "support/CheckedMath.h"
#include "support/Errors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace VantorLib::detail {

namespace {

using Vantor::detail::ThrowInvalidArgument;
using Vantor::detail::ThrowLogicError;
using Vantor::detail::ThrowOutOfRange;

// Rounds towards plus infinity for either sign, given b > 0: 7 / 3 gives -floor(-7 / 3) = 3, and
// -7 / 3 gives -floor(7 / 3) = -2.
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) {
  return -Vantor::detail::FloorDiv(-a, b);
}

}  // namespace

// Bounding the line keeps line * rasterHeight within 2^60: with a raster height of 16 the last
// line allowed is 2^56.
std::int64_t PictureCore::MaxLine(std::int32_t rasterHeight) {
  // Rows up to 2^60 leave room for a window of 2^33 rows below and the arithmetic around it.
  return (std::int64_t{1} << 60) / rasterHeight;
}

PictureCore::PictureCore(const Aperture& aperture, std::int32_t columns, std::int32_t rasterHeight,
                         std::int32_t windowLines, Arithmetic arithmetic, Channels channels)
    : columns_(columns),
      rasterHeight_(rasterHeight),
      windowLines_(windowLines),
      channels_(channels) {
  constexpr const char* kOperation = "Picture";
  const auto requirePositive = [&](const char* name, std::int32_t value) {
    if (value <= 0) ThrowInvalidArgument(kOperation, ": ", name, " ", value, " is not positive");
  };
  requirePositive("columns", columns);
  requirePositive("rasterHeight", rasterHeight);
  requirePositive("windowLines", windowLines);
  const ArithmeticInfo* const arithmeticInfo = Find(kArithmetics, arithmetic);
  if (arithmeticInfo == nullptr) {
    ThrowInvalidArgument(kOperation, ": arithmetic ", static_cast<std::int32_t>(arithmetic),
                         " is not ",
                         Choices(kArithmetics, &ArithmeticInfo::name, "", "Arithmetic::").text);
  }
  if (Find(kChannelKinds, channels) == nullptr) {
    ThrowInvalidArgument(kOperation, ": channels ", static_cast<std::int32_t>(channels), " is not ",
                         Choices(kChannelKinds, &ChannelsInfo::name, "", "Channels::").text);
  }
  const Imaging::Size ap = aperture.Size();
  spotLeft_ = ap.Width / 2;
  apW_ = ap.Width;
  apH_ = ap.Height;
  spotTop_ = rasterHeight / 2 - apH_ / 2;
  finishTop_ = spotTop_;
  heldRows_ = std::int64_t{windowLines} * rasterHeight + apH_;
  windowRows_ = 2 * heldRows_;
  const std::size_t planes = Info(channels).planes;
  const auto rows = static_cast<std::uint64_t>(windowRows_);
  switch (arithmetic) {
    case Arithmetic::Float:
      windowBytes_ = PictureWindowBytes<FloatArithmetic>(ap, columns, rasterHeight, rows, planes);
      break;
    case Arithmetic::Fixed:
      windowBytes_ = PictureWindowBytes<FixedArithmetic>(ap, columns, rasterHeight, rows, planes);
      break;
  }
  windowBytes_ = Vantor::detail::SaturatingAdd(windowBytes_, std::uint64_t(columns) * 4);
  const std::uint64_t limit = Vantor::detail::ObjectLimitHere(Imaging::kMaxObjectBytes);
  if (windowBytes_ > limit) {
    Vantor::detail::ThrowSizeLimit(
        kOperation, ": a window of ", windowLines, " lines (", windowRows_, " rows of ", columns,
        " columns, ", arithmeticInfo->name, ", ", planes, planes == 1 ? " plane" : " planes",
        ") would need ", windowBytes_, " bytes, over the limit of ", limit);
  }
  const auto make = [&](auto window) {
    using W = typename decltype(window)::type;
    window_ = std::make_unique<W>(aperture, columns, rasterHeight, windowRows_);
  };
  const bool grey = planes == 1;
  switch (arithmetic) {
    case Arithmetic::Float:
      grey ? make(std::type_identity<Window<FloatArithmetic, 1>>{})
           : make(std::type_identity<Window<FloatArithmetic, 3>>{});
      break;
    case Arithmetic::Fixed:
      grey ? make(std::type_identity<Window<FixedArithmetic, 1>>{})
           : make(std::type_identity<Window<FixedArithmetic, 3>>{});
      break;
  }
  zeroRow_.assign(static_cast<std::size_t>(columns) * 4, 0);
}

// Methods that go on to use window_ call this first, because Finish leaves it null. CopyRows
// instead relies on HeldRows being empty by then.
void PictureCore::RequireOpen(const char* operation) const {
  if (finished_) ThrowLogicError(operation, ": the picture is finished");
}

// CopyRows and HeldRows do not ask for this, so a sink may call them.
void PictureCore::RequireNotHandingOut(const char* operation) const {
  // A row is converted before its sink sees it: painting it then would leave the row handed out
  // different from the picture's.
  if (handingOut_) ThrowLogicError(operation, ": called from a sink of this picture");
}

void PictureCore::CheckLine(const char* operation, std::int64_t line) const {
  if (line < firstOpenLine_ || line - firstOpenLine_ >= windowLines_) {
    ThrowOutOfRange(operation, ": line ", line, " is not open: lines ", firstOpenLine_, " to ",
                    firstOpenLine_ + windowLines_ - 1, " are");
  }
}

void PictureCore::CheckLayout(const char* operation, RowLayout layout) const {
  const RowLayoutInfo* const info = Find(kRowLayouts, layout);
  if (info == nullptr) {
    ThrowInvalidArgument(operation, ": layout ", static_cast<std::int32_t>(layout), " is not ",
                         Choices(kRowLayouts, &RowLayoutInfo::name, "RowLayout::").text);
  }
  if (info->grey && Info(channels_).planes != 1) {
    ThrowInvalidArgument(operation, ": layout ", info->name, " (",
                         static_cast<std::int32_t>(layout),
                         ") is for grey pictures; this one is colour");
  }
}

void PictureCore::CheckSink(const char* operation, const Picture::RowSink& sink) const {
  RequireNotHandingOut(operation);
  if (!sink) ThrowInvalidArgument(operation, ": the sink is empty");
}

// The column is not checked here, and a run length of 0 passes.
void PictureCore::CheckPaint(std::int64_t line, std::int32_t n, Channels channels) const {
  constexpr const char* kOperation = "Picture::Paint";
  RequireOpen(kOperation);
  RequireNotHandingOut(kOperation);
  if (channels != channels_) {
    ThrowInvalidArgument(kOperation, channels == Channels::Grey
                                         ? ": a grey value for a colour picture"
                                         : ": a colour (R, G, B) for a grey picture");
  }
  CheckLine(kOperation, line);
  if (n < 0) ThrowOutOfRange(kOperation, ": run length ", n, " is negative");
}

void PictureCore::PaintLine(std::int64_t line, std::int32_t firstColumn, const double* samples,
                            std::size_t count) {
  constexpr const char* kOperation = "Picture::PaintLine";
  RequireOpen(kOperation);
  RequireNotHandingOut(kOperation);
  CheckLine(kOperation, line);
  const std::size_t planes = Info(channels_).planes;
  if (count % planes != 0) {
    ThrowInvalidArgument(kOperation, ": ", count,
                         " samples are not a whole number of R, G, B triples");
  }
  if (count == 0) return;
  if (samples == nullptr) ThrowInvalidArgument(kOperation, ": ", count, " samples at null");
  const std::int64_t top = line * rasterHeight_ + spotTop_;
  const std::int64_t left = std::int64_t{firstColumn} - spotLeft_;
  // Only the spots whose footprint meets the columns paint anything.
  const auto first = static_cast<std::size_t>(std::max<std::int64_t>(0, 1 - apW_ - left));
  const auto end = static_cast<std::size_t>(std::min<std::uint64_t>(
      count / planes, static_cast<std::uint64_t>(std::max<std::int64_t>(0, columns_ - left))));
  if (first >= end) return;
  const std::int64_t at = left + static_cast<std::int64_t>(first);
  const std::size_t spots = end - first;
  if (gain_ == 1.0) {
    window_->PaintSpots(top - origin_, at, samples + first * planes, spots, PaintClip());
  } else {
    // The values divided a block at a time: the spots go in the order they would all at once.
    constexpr std::size_t kBlockSpots = 256;
    double divided[kBlockSpots * 3];
    for (std::size_t i = 0; i < spots; i += kBlockSpots) {
      const std::size_t n = std::min(kBlockSpots, spots - i);
      const double* const from = samples + (first + i) * planes;
      for (std::size_t k = 0; k < n * planes; ++k) divided[k] = from[k] / gain_;
      window_->PaintSpots(top - origin_, at + static_cast<std::int64_t>(i), divided, n,
                          PaintClip());
    }
  }
  NotePainted(top, at, static_cast<std::int64_t>(spots) - 1 + apW_);
}

void PictureCore::SetGain(double gain) {
  // A host divides values by the gain itself when it may: it must be one to divide by.
  if (!std::isnormal(gain)) {
    ThrowInvalidArgument("Picture::SetGain: gain ", gain,
                         " is not a finite, normal number (not 0, subnormal, infinite or NaN)");
  }
  gain_ = gain;
}

std::int64_t PictureCore::FirstLineFrom(std::int64_t row) const {
  return std::max<std::int64_t>(0, CeilDiv(row - finishTop_, rasterHeight_));
}

void PictureCore::HandOut(std::int64_t end, RowLayout layout, const Picture::RowSink& sink) {
  const auto bytes =
      static_cast<std::size_t>(columns_) * static_cast<std::size_t>(Info(layout).bytes);
  handingOut_ = true;
  try {
    for (std::int64_t row = finishedRows_; row < end; row = finishedRows_) {
      const std::int64_t at = row - origin_;
      const std::uint8_t* const pixels =
          at < windowRows_ ? window_->ConvertRow(at, layout) : zeroRow_.data();
      sink(row, pixels, bytes);
      // The row is handed out: the window may move on past it.
      finishedRows_ = row + 1;
      firstOpenLine_ = std::max(firstOpenLine_, FirstLineFrom(finishedRows_));
    }
  } catch (...) {
    handingOut_ = false;
    MoveWindow();
    throw;
  }
  handingOut_ = false;
  MoveWindow();
}

void PictureCore::MoveWindow() {
  // Only once a hand-out is over: the rows it handed out need not move. No spot reaches past the
  // window's end meanwhile, so the rows handed out from beyond it are zero rows.
  const std::int64_t handedOut = finishedRows_ - origin_;  // since the last move
  if (handedOut <= 0) return;
  // A move costs the rows with paint from FinishedRows() on (the halo the open lines reach). It
  // is made as soon as they are no more than the rows handed out since the last move, which keeps
  // the paint near the window's start, in the caches, and at the latest when the rows the open
  // lines may reach pass the window's end.
  const bool full = finishedRows_ + heldRows_ > origin_ + windowRows_;
  // For example, with 30 painted rows and 15 handed out, 15 remain to be moved and the window
  // shifts; with 14 handed out, 16 remain and it waits unless it is full.
  if (full || window_->PaintedRows() - handedOut <= handedOut) {
    // The shift and the new origin_ belong together: one without the other would put every held
    // row at the wrong window row.
    window_->Shift(handedOut);
    origin_ = finishedRows_;
  }
}

// Runs in full before the first row goes out, so a refused call changes nothing. The limit on the
// line keeps the callers' products from overflowing.
void PictureCore::CheckFinishing(const char* operation, const char* name, std::int64_t line,
                                 RowLayout layout, const Picture::RowSink& sink) const {
  RequireOpen(operation);
  CheckLayout(operation, layout);
  CheckSink(operation, sink);
  if (line < 0 || line > MaxLine(rasterHeight_)) {
    ThrowOutOfRange(operation, ": ", name, " ", line, " is outside 0 to ", MaxLine(rasterHeight_));
  }
}

void PictureCore::FinishLines(std::int64_t line, RowLayout layout, const Picture::RowSink& sink) {
  CheckFinishing("Picture::FinishLines", "line", line, layout, sink);
  // A line at or before the first open one promises nothing new, but rows a refused hand-out
  // left below its boundary still go out. Rows from line * rh on belong to that line, which the
  // picture may never have: a spot shorter than the raster leaves its first rows unreached, but
  // they wait for the line to be finished too, so that Finish(line) after it always works.
  const std::int64_t end =
      std::max<std::int64_t>(0, line * rasterHeight_ + std::min<std::int64_t>(0, finishTop_));
  HandOut(end, layout, sink);
  firstOpenLine_ = std::max(firstOpenLine_, line);
}

void PictureCore::Finish(std::int64_t lines, RowLayout layout, const Picture::RowSink& sink) {
  constexpr const char* kOperation = "Picture::Finish";
  CheckFinishing(kOperation, "lines", lines, layout, sink);
  // The picture's full height, without the halo offset used by FinishLines. Paint below this row
  // is not handed out.
  const std::int64_t end = lines * rasterHeight_;
  if (end < finishedRows_) {
    ThrowOutOfRange(kOperation, ": ", lines, " lines end at row ", end, ", but rows up to ",
                    finishedRows_, " have been handed out already");
  }
  HandOut(end, layout, sink);
  // Set only after the hand-out succeeds, so after a sink has thrown, Finish can be called again
  // for the remaining rows.
  finished_ = true;
  window_.reset();  // nothing is held any more
}

RowRange PictureCore::Convert() {
  RequireOpen("Picture::Convert");
  const auto [first, last] = window_->ConvertChanges();
  const RowRange held = HeldRows();
  // The bands converted cover many rows of a narrow picture: only the rows painted in them may
  // have changed.
  const std::int64_t lo = std::max({first + origin_, held.First, paintedFirst_});
  const std::int64_t hi = std::min({last + origin_, held.End, paintedEnd_});
  paintedFirst_ = std::numeric_limits<std::int64_t>::max();
  paintedEnd_ = std::numeric_limits<std::int64_t>::min();
  if (lo >= hi) return {held.First, held.First};
  return {lo, hi};
}

RowRange PictureCore::HeldRows() const {
  if (finished_) return {finishedRows_, finishedRows_};
  return {finishedRows_, finishedRows_ + heldRows_};
}

void PictureCore::CopyRows(std::int64_t firstRow, std::int32_t count, RowLayout layout,
                           std::uint8_t* destination, std::size_t destinationBytes,
                           std::ptrdiff_t stride) const {
  constexpr const char* kOperation = "Picture::CopyRows";
  CheckLayout(kOperation, layout);
  if (count < 0) ThrowOutOfRange(kOperation, ": count ", count, " is negative");
  const RowRange held = HeldRows();
  if (firstRow < held.First || firstRow > held.End || count > held.End - firstRow) {
    // Named by the first row and the count: a last row past the first may not fit 64 bits.
    const char* const heldNone = held.First == held.End ? " (none are held)" : "";
    if (count == 1) {
      ThrowOutOfRange(kOperation, ": row ", firstRow, " is not held: rows ", held.First, " to ",
                      held.End - 1, " are", heldNone);
    }
    ThrowOutOfRange(kOperation, ": ", count, " rows from row ", firstRow,
                    " are not all held: rows ", held.First, " to ", held.End - 1, " are", heldNone);
  }
  if (count == 0) return;
  const auto rowBytes =
      static_cast<std::uint64_t>(columns_) * static_cast<std::uint64_t>(Info(layout).bytes);
  if (destination == nullptr) ThrowInvalidArgument(kOperation, ": the destination is null");
  if (count > 1 && (stride < 0 || static_cast<std::uint64_t>(stride) < rowBytes)) {
    ThrowInvalidArgument(kOperation, ": stride ", stride, " is less than a row's ", rowBytes,
                         " bytes");
  }
  const std::uint64_t needed = Vantor::detail::SaturatingAdd(
      Vantor::detail::SaturatingMul(static_cast<std::uint64_t>(count - 1),
                                    static_cast<std::uint64_t>(count > 1 ? stride : 0)),
      rowBytes);
  if (needed > destinationBytes) {
    ThrowInvalidArgument(kOperation, ": ", count, " rows need ", needed,
                         " bytes; the destination has ", destinationBytes);
  }
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint8_t* const out = destination + static_cast<std::ptrdiff_t>(i) * stride;
    const std::int64_t at = firstRow + i - origin_;
    // From a sink, the rows held may reach past the window's end, which moves only after the
    // hand-out: no spot has reached them.
    if (at < windowRows_) {
      window_->CopyConvertedRow(at, layout, out);
    } else {
      std::memcpy(out, zeroRow_.data(), static_cast<std::size_t>(rowBytes));
    }
  }
}

}  // namespace VantorLib::detail
