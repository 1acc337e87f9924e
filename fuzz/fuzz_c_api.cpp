// Fuzz target: a stream of painting, finishing and live-view operations through the C entry
// points and through the C++ Picture side by side. Every status must be the one the C++ call's
// exception maps to, every message must name its function, and every row handed out, every
// changed-row range and every copy must be the same bytes. Rows pulled with the _into calls must
// be the rows the C++ sink takes, and nothing else of the caller's memory written. Both are also
// held to the literal buffer (PictureModel, painted with the values divided by the gain): every
// row handed out and every live row it models must be its bytes, and every live row a convert
// changed must lie in the range it returns. Sinks call back into their picture: every call is
// refused as in use, and a sink may free its picture.
#include <vantor.h>

#include "FuzzInput.h"
#include "PictureModel.h"
#include "fixtures/CStatus.h"
#include "fixtures/CollectedRows.h"
#include "fixtures/Enumerators.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using collectedrows::CollectRow;
using collectedrows::Row;

using cstatus::StatusOf;

// A C sink refusing from the given row on, and the C++ sink that stops at the same row.
struct Refusing {
  std::vector<Row>* rows;
  // The first picture row refused, counted as the sink's row argument counts it; rows below it are
  // still collected, so a call stopped halfway leaves rows to compare.
  std::int64_t refuseAt;
};
int RefusingRow(void* user, std::int64_t row, const std::uint8_t* pixels, std::size_t bytes) {
  auto* r = static_cast<Refusing*>(user);
  if (row >= r->refuseAt) return 1;
  return CollectRow(r->rows, row, pixels, bytes);
}

// Whether the last failure was `function` refusing a call on a picture busy in a call of its own.
bool InUse(int status, const char* function) {
  const std::string message = vantor_last_error();
  return status == VANTOR_E_STATE && message.rfind(function, 0) == 0 &&
         message.find("in use") != std::string::npos;
}

// A C sink that takes every row and now and then calls back into its picture: every call is
// refused as in use, and nothing changes; once, it may free the picture, which goes when the call
// handing out the row ends.
struct Reentrant {
  vantor_picture* picture;
  fuzz::Input* in;
  std::vector<Row>* rows;
  bool freed = false;
};
int ReentrantRow(void* user, std::int64_t row, const std::uint8_t* pixels, std::size_t bytes) {
  auto* r = static_cast<Reentrant*>(user);
  const std::uint8_t what = r->in->Byte();
  vantor_picture* const p = r->picture;
  std::int64_t first = 7, end = 7;
  std::int32_t count = 7, a = 7, b = 7;
  std::uint8_t copy[4] = {9, 9, 9, 9};
  const double samples[3] = {0.5, 0.5, 0.5};
  switch (what < 160 ? what % 14 : 14) {
    case 0:
      FUZZ_CHECK(InUse(vantor_picture_paint(p, row, 0, 1, 1, 1, 1), "vantor_picture_paint"), "%s",
                 vantor_last_error());
      break;
    case 1:
      FUZZ_CHECK(InUse(vantor_picture_paint_grey(p, row, 0, 0, 1), "vantor_picture_paint_grey"),
                 "%s", vantor_last_error());
      break;
    case 2:
      FUZZ_CHECK(InUse(vantor_picture_paint_line(p, 0, 0, samples, 3), "vantor_picture_paint_line"),
                 "%s", vantor_last_error());
      break;
    case 3:
      FUZZ_CHECK(InUse(vantor_picture_finish_lines(p, 1, VANTOR_BGRX32, CollectRow, r->rows),
                       "vantor_picture_finish_lines"),
                 "%s", vantor_last_error());
      break;
    case 4:
      FUZZ_CHECK(InUse(vantor_picture_finish(p, 0, VANTOR_BGRX32, CollectRow, r->rows),
                       "vantor_picture_finish"),
                 "%s", vantor_last_error());
      break;
    case 5:
      FUZZ_CHECK(InUse(vantor_picture_convert(p, &first, &end), "vantor_picture_convert"), "%s",
                 vantor_last_error());
      FUZZ_CHECK(first == 0 && end == 0, "a refused convert left %lld .. %lld",
                 static_cast<long long>(first), static_cast<long long>(end));
      break;
    case 6:
      FUZZ_CHECK(InUse(vantor_picture_held_rows(p, &first, &end), "vantor_picture_held_rows"), "%s",
                 vantor_last_error());
      FUZZ_CHECK(first == 0 && end == 0, "refused held rows left %lld .. %lld",
                 static_cast<long long>(first), static_cast<long long>(end));
      break;
    case 7:
      FUZZ_CHECK(InUse(vantor_picture_copy_rows(p, row, 0, VANTOR_BGRX32, copy, sizeof copy, 4),
                       "vantor_picture_copy_rows"),
                 "%s", vantor_last_error());
      FUZZ_CHECK(copy[0] == 9 && copy[3] == 9, "a refused copy wrote");
      break;
    case 8:
      if (!r->freed) vantor_picture_free(p);  // goes once this hand-out ends
      r->freed = true;
      break;
    case 9:
      FUZZ_CHECK(InUse(vantor_picture_set_gain(p, 2.0), "vantor_picture_set_gain"), "%s",
                 vantor_last_error());
      break;
    case 10:
      FUZZ_CHECK(InUse(vantor_picture_geometry(p, &count, &a, &b), "vantor_picture_geometry"), "%s",
                 vantor_last_error());
      FUZZ_CHECK(count == 0 && a == 0 && b == 0, "refused geometry left %d, %d, %d", count, a, b);
      break;
    case 11:
      FUZZ_CHECK(InUse(vantor_picture_first_open_line(p, &first), "vantor_picture_first_open_line"),
                 "%s", vantor_last_error());
      FUZZ_CHECK(first == 0, "a refused getter left %lld", static_cast<long long>(first));
      break;
    case 12:
      FUZZ_CHECK(InUse(vantor_picture_finished_rows(p, &first), "vantor_picture_finished_rows"),
                 "%s", vantor_last_error());
      FUZZ_CHECK(first == 0, "a refused getter left %lld", static_cast<long long>(first));
      break;
    case 13:
      FUZZ_CHECK(InUse(vantor_picture_finish_lines_into(p, 1, VANTOR_BGRX32, copy, sizeof copy, 4,
                                                        1, &first, &count),
                       "vantor_picture_finish_lines_into"),
                 "%s", vantor_last_error());
      FUZZ_CHECK(first == 0 && count == 0 && copy[0] == 9, "a refused pull left rows");
      break;
    default:
      break;
  }
  return CollectRow(r->rows, row, pixels, bytes);
}

void Agree(int cStatus, int cppStatus, const char* function) {
  FUZZ_CHECK(cStatus == cppStatus, "%s: C gave %s, C++ %s (%s)", function,
             vantor_status_name(cStatus), vantor_status_name(cppStatus), vantor_last_error());
  if (cStatus != VANTOR_OK) {
    const std::string message = vantor_last_error();
    // rfind from position 0 can match only at the start, so this tests for a prefix.
    FUZZ_CHECK(message.rfind(function, 0) == 0, "%s: message \"%s\"", function, message.c_str());
  }
}

// The lines a model of this geometry holds within its budget of pixels: the first lines of a
// session, which is all most sessions reach.
std::int64_t ModelLines(std::int32_t apW, std::int32_t apH, std::int32_t columns, std::int32_t rh) {
  std::int64_t lines = 32;
  while (lines > 1 && fuzz::PictureModel::PixelsFor(apW, apH, columns, rh, lines) > (1 << 15)) {
    lines /= 2;
  }
  return lines;
}

// Thrown by the C++ sink standing in for an _into call past its max_rows rows.
struct PullFull {};

std::size_t LayoutBytes(vantor_layout layout) {
  return layout == VANTOR_BGRX32 ? 4 : layout == VANTOR_RGB24 ? 3 : 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  // Bounded geometry from the back: apertures up to 16 x 16, rasterHeight up to 16, up to 96
  // columns (now and then up to 384, past the padded row pitch of either arithmetic), windows of
  // 0 .. 7 lines; now and then an enumerator no one knows.
  const fuzz::Geometry g = fuzz::TakeGeometry(in, 0);
  auto columns = static_cast<std::int32_t>(in.Back(1) % 97);
  const auto window = static_cast<std::int32_t>(in.Back(1) % 8);
  const std::uint64_t kinds = in.Back(1);
  // Any enumerator, of every kind, or one past them all (an unknown one).
  const auto pick = [](const auto& all, std::uint64_t byte) {
    return static_cast<int>(all[byte % std::size(all)]);
  };
  constexpr auto kLayouts = std::size(enumerators::kRowLayouts);
  constexpr auto kArithmetics = std::size(enumerators::kArithmetics);
  constexpr auto kChannels = std::size(enumerators::kChannels);
  const auto arithmetic = static_cast<vantor_arithmetic>(
      kinds % 8 < 7 ? pick(enumerators::kArithmetics, kinds) : int{kArithmetics + 3});
  const auto channels = static_cast<vantor_channels>(
      (kinds >> 3) % 8 < 7 ? pick(enumerators::kChannels, kinds >> 3) : int{kChannels + 1});
  const bool grey = channels == VANTOR_GREY;
  const auto layout =
      static_cast<vantor_layout>(enumerators::kRowLayouts[(kinds >> 6) % kLayouts].value);
  const std::uint64_t wide = in.Back(1);
  if (wide >= 128) columns += 96 * static_cast<std::int32_t>(wide % 4);
  // The layout of live-view copies: one the picture takes.
  const auto viewLayout = static_cast<vantor_layout>(grey ? wide % 3 : wide % 2);

  const VantorLib::Aperture spot = fuzz::TakeAperture(in, g.apW, g.apH);
  vantor_aperture* cSpot = nullptr;
  FUZZ_CHECK(vantor_aperture_new(g.apW, g.apH, spot.Data(), &cSpot) == VANTOR_OK, "aperture: %s",
             vantor_last_error());

  std::unique_ptr<VantorLib::Picture> cpp;
  const int cppMade = StatusOf([&] {
    cpp = std::make_unique<VantorLib::Picture>(spot, columns, g.rasterHeight, window,
                                               static_cast<VantorLib::Arithmetic>(arithmetic),
                                               static_cast<VantorLib::Channels>(channels));
  });
  vantor_picture* c = nullptr;
  Agree(vantor_picture_new(cSpot, columns, g.rasterHeight, window, arithmetic, channels, &c),
        cppMade, "vantor_picture_new");
  // The gains of the two faces, and the kernel set they run.
  double cFlat = 0, cPeak = 0, cppFlat = 0, cppPeak = 0;
  Agree(vantor_flat_field_gain(cSpot, g.rasterHeight, &cFlat),
        StatusOf([&] { cppFlat = VantorLib::FlatFieldGain(spot, g.rasterHeight); }),
        "vantor_flat_field_gain");
  Agree(vantor_peak_row_gain(cSpot, g.rasterHeight, &cPeak),
        StatusOf([&] { cppPeak = VantorLib::PeakRowGain(spot, g.rasterHeight); }),
        "vantor_peak_row_gain");
  FUZZ_CHECK(std::memcmp(&cFlat, &cppFlat, sizeof cFlat) == 0 &&
                 std::memcmp(&cPeak, &cppPeak, sizeof cPeak) == 0,
             "gains %g, %g against %g, %g", cFlat, cPeak, cppFlat, cppPeak);
  FUZZ_CHECK(std::strcmp(vantor_kernel_set(), VantorLibCpp::KernelSet()) == 0, "kernel set %s",
             vantor_kernel_set());
  if (cppMade != VANTOR_OK) {
    vantor_aperture_free(cSpot);
    FUZZ_CHECK(c == nullptr, "a failed vantor_picture_new handed out a picture");
    return 0;
  }
  fuzz::PictureModel model(spot, columns, g.rasterHeight,
                           ModelLines(g.apW, g.apH, columns, g.rasterHeight),
                           static_cast<VantorLib::Arithmetic>(arithmetic), grey);

  std::vector<Row> cRows, cppRows;
  const auto cppLayout = static_cast<VantorLib::RowLayout>(layout);
  const VantorLib::Picture::RowSink collect = collectedrows::CollectInto(cppRows);
  // Every row handed out and modelled is the model's.
  const auto checkRows = [&] {
    for (const Row& row : cRows) {
      if (row.number >= model.ExactRows()) continue;
      FUZZ_CHECK(row.pixels == model.Row(row.number, cppLayout), "row %lld differs from the model",
                 static_cast<long long>(row.number));
    }
  };
  bool finished = false, freed = false;
  double gain = 1.0;
  bool intoFinished = false;  // a finish_into took the last row, of intoFinishedLines lines
  std::int64_t intoFinishedLines = 0;
  for (int op = 0; op < 64 && !in.Empty() && !freed; ++op) {
    // Lines near the window; painting now and then anywhere (finishing far ahead would hand out
    // rows without end).
    const std::uint8_t near = in.Byte();
    const std::int64_t nearLine = cpp->FirstOpenLine() + near % (window + 3) - 1;
    const std::int64_t line = near < 240 ? nearLine : static_cast<std::int64_t>(in.Bytes(8));
    switch (in.Byte() % 10) {
      case 0:
      case 1: {
        const std::int32_t column = in.Coordinate(columns);
        const std::int32_t n = in.RunLength(g.rasterHeight);
        const double values[3] = {in.Value(), in.Value(), in.Value()};
        const double r = values[0], gr = values[1], b = values[2];
        const bool greyCall = in.Byte() % 8 == 0 ? !grey : grey;  // sometimes the wrong one
        int status;
        if (greyCall) {
          status = StatusOf([&] { cpp->Paint(line, column, n, r); });
          Agree(vantor_picture_paint_grey(c, line, column, n, r), status,
                "vantor_picture_paint_grey");
        } else {
          status = StatusOf([&] { cpp->Paint(line, column, n, r, gr, b); });
          Agree(vantor_picture_paint(c, line, column, n, r, gr, b), status, "vantor_picture_paint");
        }
        if (status == VANTOR_OK) {
          const double divided[3] = {r / gain, gr / gain, b / gain};
          model.Paint(line, column, n, divided);
        }
        break;
      }
      case 2: {
        const std::int32_t column = in.Coordinate(columns);
        std::vector<double> samples(in.Byte() % 40);
        for (double& s : samples) s = in.Value();
        const int status =
            StatusOf([&] { cpp->PaintLine(line, column, samples.data(), samples.size()); });
        Agree(vantor_picture_paint_line(c, line, column, samples.data(), samples.size()), status,
              "vantor_picture_paint_line");
        if (status == VANTOR_OK) {
          for (double& s : samples) s /= gain;
          model.PaintLine(line, column, samples.data(), samples.size() / (grey ? 1 : 3));
        }
        break;
      }
      case 3: {
        const std::uint8_t how = in.Byte();
        if (how < 150) {
          Agree(vantor_picture_finish_lines(c, nearLine, layout, CollectRow, &cRows),
                StatusOf([&] { cpp->FinishLines(nearLine, cppLayout, collect); }),
                "vantor_picture_finish_lines");
        } else if (how < 200) {  // a sink that calls back into its picture
          Reentrant reentrant{c, &in, &cRows};
          Agree(vantor_picture_finish_lines(c, nearLine, layout, ReentrantRow, &reentrant),
                StatusOf([&] { cpp->FinishLines(nearLine, cppLayout, collect); }),
                "vantor_picture_finish_lines");
          freed = reentrant.freed;
        } else {  // a sink that refuses from some row on
          const std::int64_t refuseAt = cpp->FinishedRows() + in.Byte() % 8;
          Refusing refusing{&cRows, refuseAt};
          Agree(vantor_picture_finish_lines(c, nearLine, layout, RefusingRow, &refusing),
                StatusOf([&] {
                  cpp->FinishLines(nearLine, cppLayout,
                                   [&](std::int64_t row, const std::uint8_t* p, std::size_t n) {
                                     if (row >= refuseAt) throw cstatus::SinkRefused{};
                                     collect(row, p, n);
                                   });
                }),
                "vantor_picture_finish_lines");
        }
        break;
      }
      case 4: {
        // The live view: the held rows copied before and after converting.
        std::int64_t first = 0, end = 0;
        const int held = vantor_picture_held_rows(c, &first, &end);
        const auto count = static_cast<std::int32_t>(end - first);
        const std::size_t rowBytes = static_cast<std::size_t>(columns) * LayoutBytes(viewLayout);
        const std::size_t bytes = rowBytes * static_cast<std::size_t>(count) + 1;
        const auto stride = static_cast<std::ptrdiff_t>(rowBytes);
        std::vector<std::uint8_t> before(bytes), after(bytes);
        const int copied =
            vantor_picture_copy_rows(c, first, count, viewLayout, before.data(), bytes, stride);
        VantorLib::RowRange changed;
        std::int64_t changedFirst = 0, changedEnd = 0;
        Agree(vantor_picture_convert(c, &changedFirst, &changedEnd),
              StatusOf([&] { changed = cpp->Convert(); }), "vantor_picture_convert");
        FUZZ_CHECK(changedFirst == changed.First && changedEnd == changed.End,
                   "convert: C %lld .. %lld", static_cast<long long>(changedFirst),
                   static_cast<long long>(changedEnd));
        if (held != VANTOR_OK || copied != VANTOR_OK || finished) break;
        FUZZ_CHECK(vantor_picture_copy_rows(c, first, count, viewLayout, after.data(), bytes,
                                            stride) == VANTOR_OK,
                   "copy: %s", vantor_last_error());
        for (std::int32_t i = 0; i < count; ++i) {
          const std::int64_t row = first + i;
          const auto from = after.begin() + stride * i;
          const std::vector<std::uint8_t> shown(from, from + stride);
          if (!std::equal(shown.begin(), shown.end(), before.begin() + stride * i)) {
            FUZZ_CHECK(row >= changedFirst && row < changedEnd,
                       "row %lld changed, outside the range %lld .. %lld converted",
                       static_cast<long long>(row), static_cast<long long>(changedFirst),
                       static_cast<long long>(changedEnd));
          }
          if (row < model.ExactRows()) {
            FUZZ_CHECK(shown == model.Row(row, static_cast<VantorLib::RowLayout>(viewLayout)),
                       "live row %lld differs from the model", static_cast<long long>(row));
          }
        }
        break;
      }
      case 5: {
        VantorLib::RowRange held;
        std::int64_t first = 0, end = 0;
        Agree(vantor_picture_held_rows(c, &first, &end), StatusOf([&] { held = cpp->HeldRows(); }),
              "vantor_picture_held_rows");
        FUZZ_CHECK(first == held.First && end == held.End, "held rows");
        const std::int64_t from = held.First + static_cast<std::int8_t>(in.Byte()) % 4;
        const std::int32_t count = static_cast<std::int8_t>(in.Byte()) % 6;
        // Any layout, or one past them (unknown).
        const auto copyLayout = static_cast<vantor_layout>(in.Byte() % (kLayouts + 1));
        const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(columns) * 4 + in.Byte() % 3;
        std::vector<std::uint8_t> fromC(in.Byte() < 32 ? in.Byte() : 6 * 4 * 385, 9),
            fromCpp(fromC);
        Agree(vantor_picture_copy_rows(c, from, count, copyLayout, fromC.data(), fromC.size(),
                                       stride),
              StatusOf([&] {
                // What the C layer checks itself, before the picture sees the call.
                if (static_cast<std::size_t>(copyLayout) >= kLayouts) {
                  throw std::invalid_argument("unknown layout");
                }
                if (fromCpp.data() == nullptr) throw std::invalid_argument("no destination");
                cpp->CopyRows(from, count, static_cast<VantorLib::RowLayout>(copyLayout),
                              fromCpp.data(), fromCpp.size(), stride);
              }),
              "vantor_picture_copy_rows");
        FUZZ_CHECK(fromC == fromCpp, "copies differ");
        break;
      }
      case 6:
        if (in.Byte() < 32) {
          const std::int64_t lines = nearLine < 0 ? 0 : nearLine;
          Agree(vantor_picture_finish(c, lines, layout, CollectRow, &cRows),
                StatusOf([&] { cpp->Finish(lines, cppLayout, collect); }), "vantor_picture_finish");
          finished = true;
        }
        break;
      case 7: {
        // A gain: the aperture's own ones, or any value (0, subnormal, infinite and NaN refused).
        const std::uint8_t kind = in.Byte();
        double next = in.Value();
        if (kind % 4 == 0 && vantor_peak_row_gain(cSpot, g.rasterHeight, &next) != VANTOR_OK) {
          next = 1.0;
        }
        if (kind % 4 == 1) next = std::numeric_limits<double>::denorm_min();
        const int status = StatusOf([&] { cpp->SetGain(next); });
        Agree(vantor_picture_set_gain(c, next), status, "vantor_picture_set_gain");
        if (status == VANTOR_OK) gain = next;
        FUZZ_CHECK((status == VANTOR_OK) == (std::isnormal(next) != 0), "gain %g: %s", next,
                   vantor_status_name(status));
        break;
      }
      case 8: {
        std::int32_t cColumns = 0, cRasterHeight = 0, cWindow = 0;
        std::int64_t open = 0, rows = 0;
        FUZZ_CHECK(vantor_picture_geometry(c, &cColumns, &cRasterHeight, &cWindow) == VANTOR_OK &&
                       cColumns == cpp->Columns() && cRasterHeight == cpp->RasterHeight() &&
                       cWindow == cpp->WindowLines(),
                   "geometry %d, %d, %d: %s", cColumns, cRasterHeight, cWindow,
                   vantor_last_error());
        FUZZ_CHECK(
            vantor_picture_first_open_line(c, &open) == VANTOR_OK && open == cpp->FirstOpenLine(),
            "first open line %lld: %s", static_cast<long long>(open), vantor_last_error());
        FUZZ_CHECK(vantor_picture_finished_rows(c, &rows) == VANTOR_OK &&
                       rows == cpp->FinishedRows() &&
                       rows == static_cast<std::int64_t>(cRows.size()),
                   "finished rows %lld: %s", static_cast<long long>(rows), vantor_last_error());
        break;
      }
      case 9: {
        // Rows pulled into memory: the C++ call with a sink that stops past max_rows rows.
        const bool all = in.Byte() < 24;  // finish_into ends the picture
        const std::int64_t to = all && nearLine < 0 ? 0 : nearLine;
        const std::int32_t maxRows = static_cast<std::int8_t>(in.Byte()) % 9;  // <= 0 refused
        const std::size_t rowBytes = static_cast<std::size_t>(columns) * LayoutBytes(layout);
        const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(rowBytes) + in.Byte() % 4 - 1;
        const std::size_t needed =
            maxRows > 0 ? static_cast<std::size_t>(maxRows - 1) * static_cast<std::size_t>(stride) +
                              rowBytes
                        : 16;
        const std::size_t bytes = needed - (in.Byte() < 16 ? 1 : 0);
        std::vector<std::uint8_t> cInto(std::max<std::size_t>(bytes, 1), 9), cppInto(cInto);
        const std::int64_t from = cpp->FinishedRows();
        std::int32_t taken = 0;
        const int status = StatusOf([&] {
          // What the C layer checks itself, before the picture sees the call.
          if (maxRows <= 0) throw std::invalid_argument("max_rows");
          if (maxRows > 1 && stride < static_cast<std::ptrdiff_t>(rowBytes)) {
            throw std::invalid_argument("stride");
          }
          if (needed > bytes) throw std::invalid_argument("destination too small");
          if (all && intoFinished && to == intoFinishedLines) return;  // nothing more comes
          const auto copy = [&](std::int64_t row, const std::uint8_t* pixels, std::size_t n) {
            if (taken == maxRows) throw PullFull{};
            std::memcpy(cppInto.data() + stride * taken, pixels, n);
            collect(row, pixels, n);
            ++taken;
          };
          try {
            if (all) {
              cpp->Finish(to, cppLayout, copy);
              intoFinished = finished = true;
              intoFinishedLines = to;
            } else {
              cpp->FinishLines(to, cppLayout, copy);
            }
          } catch (const PullFull&) {
          }
        });
        std::int64_t firstRow = -1;
        std::int32_t rows = -1;
        const char* function =
            all ? "vantor_picture_finish_into" : "vantor_picture_finish_lines_into";
        Agree(all ? vantor_picture_finish_into(c, to, layout, cInto.data(), bytes, stride, maxRows,
                                               &firstRow, &rows)
                  : vantor_picture_finish_lines_into(c, to, layout, cInto.data(), bytes, stride,
                                                     maxRows, &firstRow, &rows),
              status, function);
        if (status == VANTOR_OK) {
          FUZZ_CHECK(firstRow == from && rows == taken,
                     "%s: rows %lld, %d of them; expected %lld, %d", function,
                     static_cast<long long>(firstRow), rows, static_cast<long long>(from), taken);
        } else {
          FUZZ_CHECK(firstRow == 0 && rows == 0, "%s failed with rows %lld, %d", function,
                     static_cast<long long>(firstRow), rows);
        }
        FUZZ_CHECK(cInto == cppInto, "%s wrote other bytes than the rows", function);
        for (std::int32_t i = 0; i < rows; ++i) {
          const auto at = cInto.begin() + stride * i;
          cRows.push_back(Row{firstRow + i, {at, at + static_cast<std::ptrdiff_t>(rowBytes)}});
        }
        break;
      }
    }
    FUZZ_CHECK(cRows == cppRows, "rows handed out differ (%zu, %zu)", cRows.size(), cppRows.size());
  }
  if (!finished && !freed) {
    const std::int64_t lines = cpp->FirstOpenLine() + window;
    Agree(vantor_picture_finish(c, lines, layout, CollectRow, &cRows),
          StatusOf([&] { cpp->Finish(lines, cppLayout, collect); }), "vantor_picture_finish");
  }
  FUZZ_CHECK(cRows == cppRows, "rows handed out differ at the end");
  checkRows();
  if (!freed) vantor_picture_free(c);
  vantor_aperture_free(cSpot);
  return 0;
}
