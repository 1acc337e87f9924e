// Fuzz target: a stream of painting, finishing and live-view operations through the C entry
// points and through the C++ Picture side by side. Every status must be the one the C++ call's
// exception maps to, every message must name its function, and every row handed out, every
// changed-row range and every copy must be the same bytes.
#include <vantor.h>

#include "FuzzInput.h"
#include "fixtures/CollectedRows.h"
#include "fixtures/Enumerators.h"

#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using collectedrows::CollectRow;
using collectedrows::Row;

// A C sink refusing from the given row on, and the C++ sink that stops at the same row.
struct Refusing {
  std::vector<Row>* rows;
  std::int64_t refuseAt;
};
int RefusingRow(void* user, std::int64_t row, const std::uint8_t* pixels, std::size_t bytes) {
  auto* r = static_cast<Refusing*>(user);
  if (row >= r->refuseAt) return 1;
  return CollectRow(r->rows, row, pixels, bytes);
}
struct Stop {};

template <class Call>
int StatusOf(Call&& call) {
  try {
    call();
    return VANTOR_OK;
  } catch (const Stop&) {
    return VANTOR_E_SINK;
  } catch (const std::bad_alloc&) {
    return VANTOR_E_NO_MEMORY;
  } catch (const std::invalid_argument&) {
    return VANTOR_E_INVALID_ARGUMENT;
  } catch (const std::out_of_range&) {
    return VANTOR_E_OUT_OF_RANGE;
  } catch (const std::logic_error&) {
    return VANTOR_E_STATE;
  }
}

void Agree(int cStatus, int cppStatus, const char* function) {
  FUZZ_CHECK(cStatus == cppStatus, "%s: C gave %s, C++ %s (%s)", function,
             vantor_status_name(cStatus), vantor_status_name(cppStatus), vantor_last_error());
  if (cStatus != VANTOR_OK) {
    const std::string message = vantor_last_error();
    FUZZ_CHECK(message.rfind(function, 0) == 0, "%s: message \"%s\"", function, message.c_str());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  // Bounded geometry from the back: apertures up to 16 x 16, rasterHeight up to 16, up to 96
  // columns, windows of 0 .. 7 lines; now and then an enumerator no one knows.
  const fuzz::Geometry g = fuzz::TakeGeometry(in, 0);
  const auto columns = static_cast<std::int32_t>(in.Back(1) % 97);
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
  vantor_aperture_free(cSpot);
  if (cppMade != VANTOR_OK) {
    FUZZ_CHECK(c == nullptr, "a failed vantor_picture_new handed out a picture");
    return 0;
  }

  std::vector<Row> cRows, cppRows;
  const auto cppLayout = static_cast<VantorLib::RowLayout>(layout);
  const auto collect = [&cppRows](std::int64_t row, const std::uint8_t* pixels, std::size_t n) {
    cppRows.push_back(Row{row, {pixels, pixels + n}});
  };
  bool finished = false;
  for (int op = 0; op < 64 && !in.Empty(); ++op) {
    // Lines near the window; painting now and then anywhere (finishing far ahead would hand out
    // rows without end).
    const std::uint8_t near = in.Byte();
    const std::int64_t nearLine = cpp->FirstOpenLine() + near % (window + 3) - 1;
    const std::int64_t line = near < 240 ? nearLine : static_cast<std::int64_t>(in.Bytes(8));
    switch (in.Byte() % 7) {
      case 0:
      case 1: {
        const std::int32_t column = in.Coordinate(columns);
        const std::int32_t n = in.RunLength(g.rasterHeight);
        const double r = in.Value(), gr = in.Value(), b = in.Value();
        const bool greyCall = in.Byte() % 8 == 0 ? !grey : grey;  // sometimes the wrong one
        if (greyCall) {
          Agree(vantor_picture_paint_grey(c, line, column, n, r),
                StatusOf([&] { cpp->Paint(line, column, n, r); }), "vantor_picture_paint_grey");
        } else {
          Agree(vantor_picture_paint(c, line, column, n, r, gr, b),
                StatusOf([&] { cpp->Paint(line, column, n, r, gr, b); }), "vantor_picture_paint");
        }
        break;
      }
      case 2: {
        const std::int32_t column = in.Coordinate(columns);
        std::vector<double> samples(in.Byte() % 40);
        for (double& s : samples) s = in.Value();
        Agree(vantor_picture_paint_line(c, line, column, samples.data(), samples.size()),
              StatusOf([&] { cpp->PaintLine(line, column, samples.data(), samples.size()); }),
              "vantor_picture_paint_line");
        break;
      }
      case 3: {
        const std::uint8_t how = in.Byte();
        if (how < 200) {
          Agree(vantor_picture_finish_lines(c, nearLine, layout, CollectRow, &cRows),
                StatusOf([&] { cpp->FinishLines(nearLine, cppLayout, collect); }),
                "vantor_picture_finish_lines");
        } else {  // a sink that refuses from some row on
          const std::int64_t refuseAt = cpp->FinishedRows() + in.Byte() % 8;
          Refusing refusing{&cRows, refuseAt};
          Agree(vantor_picture_finish_lines(c, nearLine, layout, RefusingRow, &refusing),
                StatusOf([&] {
                  cpp->FinishLines(nearLine, cppLayout,
                                   [&](std::int64_t row, const std::uint8_t* p, std::size_t n) {
                                     if (row >= refuseAt) throw Stop{};
                                     collect(row, p, n);
                                   });
                }),
                "vantor_picture_finish_lines");
        }
        break;
      }
      case 4: {
        VantorLib::RowRange changed;
        std::int64_t first = 0, end = 0;
        Agree(vantor_picture_convert(c, &first, &end), StatusOf([&] { changed = cpp->Convert(); }),
              "vantor_picture_convert");
        FUZZ_CHECK(first == changed.First && end == changed.End, "convert: C %lld .. %lld",
                   static_cast<long long>(first), static_cast<long long>(end));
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
        std::vector<std::uint8_t> fromC(in.Byte() < 32 ? in.Byte() : 6 * 4 * 97, 9), fromCpp(fromC);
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
    }
    FUZZ_CHECK(cRows == cppRows, "rows handed out differ (%zu, %zu)", cRows.size(), cppRows.size());
  }
  if (!finished) {
    const std::int64_t lines = cpp->FirstOpenLine() + window;
    Agree(vantor_picture_finish(c, lines, layout, CollectRow, &cRows),
          StatusOf([&] { cpp->Finish(lines, cppLayout, collect); }), "vantor_picture_finish");
  }
  FUZZ_CHECK(cRows == cppRows, "rows handed out differ at the end");
  vantor_picture_free(c);
  return 0;
}
