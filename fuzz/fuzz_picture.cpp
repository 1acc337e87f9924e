// Fuzz target: a Picture of either arithmetic, colour or grey, against the literal buffer of its
// arithmetic holding the whole picture (PictureModel), painted with the values divided by the
// picture's gain. Every row handed out and every row the live view shows is compared byte for
// byte; FinishLines(L) hands out exactly the rows below min(L * rh, L * rh + rh / 2 - apH / 2);
// every row whose live bytes a Convert changed lies in the range it returns, and that range in
// the rows the footprints painted since the last one reach; every refused call must be the
// documented exception and change nothing. Sinks call back into their picture: reading it
// (Convert, HeldRows, CopyRows) and setting its gain work, painting or finishing it is refused.
#include "FuzzInput.h"
#include "PictureModel.h"
#include "fixtures/Enumerators.h"
#include "fixtures/RowLayouts.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using VantorLib::RowLayout;

class Session {
 public:
  Session(fuzz::Input& in, const VantorLib::Aperture& aperture, std::int32_t columns,
          std::int32_t rh, std::int32_t window, VantorLib::Arithmetic arithmetic, bool grey,
          std::int64_t lines)
      : in_(in),
        aperture_(aperture),
        columns_(columns),
        rh_(rh),
        window_(window),
        grey_(grey),
        lines_(lines),
        model_(aperture, columns, rh, lines, arithmetic, grey),
        picture_(aperture, columns, rh, window, arithmetic,
                 grey ? VantorLib::Channels::Grey : VantorLib::Channels::Colour) {}

  void Run() {
    for (int op = 0; op < 64 && !in_.Empty(); ++op) Step();
    layout_ = TakeLayout();
    Finishing([&] { picture_.Finish(lines_, layout_, sink_); });
    FUZZ_CHECK(static_cast<std::int64_t>(handed_.size()) == lines_ * rh_, "%zu rows handed out",
               handed_.size());
    for (std::size_t r = 0; r < handed_.size(); ++r) {
      FUZZ_CHECK(handed_[r].bytes == model_.Row(static_cast<std::int64_t>(r), handed_[r].layout),
                 "row %zu differs", r);
    }
  }

 private:
  struct Handed {
    RowLayout layout;
    std::vector<std::uint8_t> bytes;
  };

  // Any layout the picture hands out, from the list of every layout.
  RowLayout TakeLayout() {
    const std::vector<RowLayout> layouts = enumerators::LayoutsFor(grey_);
    return layouts[in_.Byte() % layouts.size()];
  }

  void Step() {
    const std::int64_t open = picture_.FirstOpenLine();
    const std::int64_t line = open + in_.Byte() % (window_ + 2) - 1;  // now and then not open
    const bool valid = line >= open && line < open + window_ && line < lines_;
    const std::int32_t column = in_.Coordinate(columns_);
    const bool mirrored =
        column >= -fuzz::PictureModel::kReach && column <= columns_ + fuzz::PictureModel::kReach;
    switch (in_.Byte() % 6) {
      case 0:
      case 1: {
        const std::int32_t n = in_.RunLength(rh_);
        const double v[3] = {in_.Value(), in_.Value(), in_.Value()};
        const auto paint = [&] {
          if (grey_) {
            picture_.Paint(line, column, n, v[0]);
          } else {
            picture_.Paint(line, column, n, v[0], v[1], v[2]);
          }
        };
        if (!(line >= open && line < open + window_) || n < 0) {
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
        paint();
        const double divided[3] = {v[0] / gain_, v[1] / gain_, v[2] / gain_};
        model_.Paint(line, column, n, divided);
        if (n > 0) NotePainted(line);
        break;
      }
      case 2: {
        const std::size_t planes = grey_ ? 1 : 3;
        const std::size_t spots = in_.Byte() % 12;
        std::vector<double> samples(spots * planes);
        for (double& s : samples) s = in_.Value();
        if (!valid || !mirrored) break;
        picture_.PaintLine(line, column, samples.data(), samples.size());
        for (double& s : samples) s /= gain_;
        model_.PaintLine(line, column, samples.data(), spots);
        if (spots > 0) NotePainted(line);
        break;
      }
      case 3: {
        // Up to the last line: the rows handed out stay within the picture's length.
        const std::int64_t to = std::min<std::int64_t>(lines_, open + in_.Byte() % 3);
        layout_ = TakeLayout();
        if (to <= 0) break;
        const std::int64_t before = picture_.FinishedRows();
        Finishing([&] { picture_.FinishLines(to, layout_, sink_); });
        const std::int64_t boundary = std::min(to * rh_, to * rh_ + rh_ / 2 - apH() / 2);
        FUZZ_CHECK(picture_.FinishedRows() == std::max({before, boundary, std::int64_t{0}}),
                   "FinishLines(%lld) left %lld rows handed out, from %lld",
                   static_cast<long long>(to), static_cast<long long>(picture_.FinishedRows()),
                   static_cast<long long>(before));
        break;
      }
      case 4:
        CheckLiveView();
        break;
      case 5:
        SetGain();
        break;
    }
  }

  std::int64_t apH() const { return aperture_.Size().Height; }

  // Rows a footprint of `line` covers, into the rows painted since the last Convert.
  void NotePainted(std::int64_t line) {
    if (apH() <= 0) return;
    const std::int64_t top = line * rh_ + rh_ / 2 - apH() / 2;
    paintedFirst_ = std::min(paintedFirst_, top);
    paintedEnd_ = std::max(paintedEnd_, top + apH());
  }

  // A gain the hosts pass (1, the aperture's flat-field or peak-row gain), another value, or one
  // SetGain must refuse (0, subnormal, infinite, NaN), changing nothing.
  void SetGain() {
    const std::uint8_t kind = in_.Byte();
    double gain = in_.Value();
    try {
      if (kind % 8 == 0) gain = VantorLib::FlatFieldGain(aperture_, rh_);
      if (kind % 8 == 1) gain = VantorLib::PeakRowGain(aperture_, rh_);
    } catch (const std::exception&) {
      gain = 1.0;  // an aperture without a gain (all zero weights)
    }
    if (kind % 8 == 2) gain = std::numeric_limits<double>::denorm_min();
    if (kind % 8 == 3) gain = 1.0;
    bool refused = false;
    try {
      picture_.SetGain(gain);
    } catch (const std::invalid_argument&) {
      refused = true;
    }
    FUZZ_CHECK(refused == !std::isnormal(gain), "gain %g %s", gain, refused ? "refused" : "taken");
    if (!refused) gain_ = gain;
    FUZZ_CHECK(picture_.Gain() == gain_, "gain %g after setting %g", picture_.Gain(), gain);
  }

  // Runs a finishing call until its sink takes every row, now and then refusing some and calling
  // back into the picture.
  template <class Call>
  void Finishing(Call&& call) {
    const std::uint8_t how = in_.Byte();
    refuse_ = how < 32;
    callBack_ = how % 4 == 1;
    for (;;) {
      try {
        call();
        break;
      } catch (const std::runtime_error& e) {
        FUZZ_CHECK(std::string(e.what()) == "sink refuses", "%s", e.what());
      }
    }
    refuse_ = callBack_ = false;
  }

  void Take(std::int64_t r, const std::uint8_t* px, std::size_t bytes) {
    FUZZ_CHECK(r == static_cast<std::int64_t>(handed_.size()), "row %lld out of order",
               static_cast<long long>(r));
    FUZZ_CHECK(bytes == rowlayouts::RowBytes(layout_, columns_), "row of %zu bytes", bytes);
    const std::vector<std::uint8_t> row(px, px + bytes);
    if ((refuse_ || callBack_) && !in_.Empty()) {
      const std::uint8_t what = in_.Byte();
      if (callBack_ && what < 96) CallBack(r, what);
      if (refuse_ && what >= 192) throw std::runtime_error("sink refuses");
    }
    handed_.push_back({layout_, row});
  }

  // A call on the picture from its sink, handing out row r.
  void CallBack(std::int64_t r, std::uint8_t what) {
    const std::int64_t open = picture_.FirstOpenLine();
    const double v = in_.Value();
    const auto noRows = [](std::int64_t, const std::uint8_t*, std::size_t) {
      FUZZ_CHECK(false, "a refused call handed out a row");
    };
    switch (what % 7) {
      case 0:
        Refused("Paint", [&] {
          if (grey_) {
            picture_.Paint(open, 0, in_.Byte() % 3, v);
          } else {
            picture_.Paint(open, 0, in_.Byte() % 3, v, v, v);
          }
        });
        break;
      case 1: {
        const double samples[3] = {v, v, v};
        Refused("PaintLine",
                [&] { picture_.PaintLine(open, 0, samples, in_.Byte() % 2 * (grey_ ? 1 : 3)); });
        break;
      }
      case 2:
        Refused("FinishLines",
                [&] { picture_.FinishLines(open + in_.Byte() % 3, TakeLayout(), noRows); });
        break;
      case 3:
        Refused("Finish", [&] { picture_.Finish(lines_, TakeLayout(), noRows); });
        break;
      case 4: {
        const VantorLib::RowRange held = picture_.HeldRows();
        FUZZ_CHECK(held.First <= r && r < held.End, "row %lld handed out, rows %lld .. %lld held",
                   static_cast<long long>(r), static_cast<long long>(held.First),
                   static_cast<long long>(held.End));
        break;
      }
      case 5:
        CheckLiveView();
        break;
      case 6:
        SetGain();  // for the spots painted after the hand-out
        break;
    }
  }

  // Painting or finishing from a sink: std::logic_error (not one of its argument errors), nothing
  // painted and no row handed out.
  template <class Call>
  static void Refused(const char* what, Call&& call) {
    try {
      call();
    } catch (const std::invalid_argument& e) {
      FUZZ_CHECK(false, "%s from a sink: %s", what, e.what());
    } catch (const std::out_of_range& e) {
      FUZZ_CHECK(false, "%s from a sink: %s", what, e.what());
    } catch (const std::logic_error& e) {
      FUZZ_CHECK(std::string(e.what()).find("sink") != std::string::npos, "%s: %s", what, e.what());
      return;
    }
    FUZZ_CHECK(false, "%s from a sink not refused", what);
  }

  // Convert, the held rows copied before and after it: every row whose bytes changed lies in the
  // range it returns, which lies in the held rows; after it, every held row is the model's.
  void CheckLiveView() {
    const VantorLib::RowRange held = picture_.HeldRows();
    const RowLayout layout = TakeLayout();
    const auto count = static_cast<std::int32_t>(held.End - held.First);
    const auto rowBytes = rowlayouts::RowBytes(layout, columns_);
    const std::size_t bytes = rowBytes * static_cast<std::size_t>(count);
    std::vector<std::uint8_t> before(bytes + 1), after(bytes + 1);
    const auto stride = static_cast<std::ptrdiff_t>(rowBytes);
    picture_.CopyRows(held.First, count, layout, before.data(), bytes + 1, stride);
    const VantorLib::RowRange range = picture_.Convert();
    FUZZ_CHECK(range.End <= range.First || (range.First >= std::max(held.First, paintedFirst_) &&
                                            range.End <= std::min(held.End, paintedEnd_)),
               "changed rows %lld .. %lld outside the held ones (%lld .. %lld) or the painted "
               "ones (%lld .. %lld)",
               static_cast<long long>(range.First), static_cast<long long>(range.End),
               static_cast<long long>(held.First), static_cast<long long>(held.End),
               static_cast<long long>(paintedFirst_), static_cast<long long>(paintedEnd_));
    paintedFirst_ = std::numeric_limits<std::int64_t>::max();
    paintedEnd_ = std::numeric_limits<std::int64_t>::min();
    picture_.CopyRows(held.First, count, layout, after.data(), bytes + 1, stride);
    const std::int64_t exact = std::min(held.End, model_.ExactRows());
    for (std::int32_t i = 0; i < count; ++i) {
      const std::int64_t r = held.First + i;
      const auto at = static_cast<std::ptrdiff_t>(rowBytes) * i;
      const std::vector<std::uint8_t> shown(
          after.begin() + at, after.begin() + at + static_cast<std::ptrdiff_t>(rowBytes));
      if (!std::equal(shown.begin(), shown.end(), before.begin() + at)) {
        FUZZ_CHECK(r >= range.First && r < range.End,
                   "row %lld changed, outside the range %lld .. %lld Convert returned",
                   static_cast<long long>(r), static_cast<long long>(range.First),
                   static_cast<long long>(range.End));
      }
      if (r < exact) {
        FUZZ_CHECK(shown == model_.Row(r, layout), "live row %lld differs",
                   static_cast<long long>(r));
      }
    }
  }

  fuzz::Input& in_;
  const VantorLib::Aperture& aperture_;
  const std::int32_t columns_, rh_, window_;
  const bool grey_;
  const std::int64_t lines_;
  fuzz::PictureModel model_;
  VantorLib::Picture picture_;
  std::vector<Handed> handed_;
  RowLayout layout_ = RowLayout::Bgrx32;
  bool refuse_ = false, callBack_ = false;
  double gain_ = 1.0;
  // Picture rows [paintedFirst_, paintedEnd_) hold every footprint painted since the last Convert.
  std::int64_t paintedFirst_ = std::numeric_limits<std::int64_t>::max();
  std::int64_t paintedEnd_ = std::numeric_limits<std::int64_t>::min();
  const VantorLib::Picture::RowSink sink_ = [this](std::int64_t r, const std::uint8_t* px,
                                                   std::size_t bytes) { Take(r, px, bytes); };
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const auto apW = static_cast<std::int32_t>(in.Back(1) % 9);
  const auto apH = static_cast<std::int32_t>(in.Back(1) % 13);
  const std::int32_t rh = fuzz::Count(in.Back(1), 7);
  std::int32_t columns = fuzz::Count(in.Back(1), 48);
  const std::int32_t window = fuzz::Count(in.Back(1), 9);
  const std::uint64_t kind = in.Back(1);
  const auto arithmetic = static_cast<VantorLib::Arithmetic>(kind % 3 == 2 ? 7 : kind % 2);
  const bool grey = (kind >> 2) % 2 == 1;
  const std::int64_t lines = static_cast<std::int64_t>(in.Back(1) % 16);
  // Now and then wide: up to 383 columns, past the padded row pitch (64 cells float, 128 fixed),
  // the window then many bands of 4096 cells.
  const std::uint64_t wide = in.Back(1);
  if (columns > 0 && wide >= 128) columns += 48 * static_cast<std::int32_t>(wide % 8);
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
  Session(in, aperture, columns, rh, window, arithmetic, grey, lines).Run();
  return 0;
}
