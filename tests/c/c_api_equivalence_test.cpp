// The C interface against the C++ Picture it wraps: the same random sessions through both, for
// both arithmetics, colour and grey, every layout, must hand out the same rows, report the same
// live-view ranges and copies, and fail alike. Also: each thread's own message, and sinks that
// call back into their picture. This file also compiles <vantor.h> as C++ under -Wpedantic.
#include <vantor.h>

#include <VantorLibCpp/VantorLibCpp.h>

#include "fixtures/CStatus.h"
#include "fixtures/CollectedRows.h"
#include "fixtures/RowLayouts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using collectedrows::CollectInto;
using collectedrows::CollectRow;
using collectedrows::Row;
using cstatus::StatusOf;

struct Kind {
  vantor_arithmetic arithmetic;
  vantor_channels channels;
  vantor_layout layout;
  std::int32_t window;  // lines
  const char* name;
};

void PrintTo(const Kind& kind, std::ostream* out) {
  *out << kind.name << ", a window of " << kind.window << " lines";
}

class Equivalence : public ::testing::TestWithParam<Kind> {};

// Pulls the rows a finishing call hands out with its _into twin, `maxRows` at a time, into `rows`,
// as a host without callbacks does; checks each piece's place and the progress the getters give.
template <class Into>
void PullRows(vantor_picture* c, std::int32_t columns, vantor_layout layout, std::int32_t maxRows,
              std::vector<Row>& rows, Into into) {
  const std::size_t rowBytes =
      rowlayouts::RowBytes(static_cast<VantorLib::RowLayout>(layout), columns);
  const auto stride = static_cast<std::ptrdiff_t>(rowBytes + 5);
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(maxRows) * (rowBytes + 5));
  std::int32_t count = 0;
  do {
    std::int64_t first = -1, finished = -1;
    ASSERT_EQ(into(piece.data(), piece.size(), stride, maxRows, &first, &count), VANTOR_OK)
        << vantor_last_error();
    ASSERT_LE(count, maxRows);
    ASSERT_EQ(first, rows.empty() ? first : rows.back().number + 1);
    for (std::int32_t i = 0; i < count; ++i) {
      const std::uint8_t* pixels = piece.data() + i * stride;
      rows.push_back(Row{first + i, {pixels, pixels + rowBytes}});
    }
    ASSERT_EQ(vantor_picture_finished_rows(c, &finished), VANTOR_OK);
    ASSERT_EQ(finished, first + count);
  } while (count == maxRows);
}

// One seeded session through both faces, with bad calls mixed in.
TEST_P(Equivalence, ASessionThroughTheCCallsHandsOutTheCppPicturesBytes) {
  const Kind kind = GetParam();
  const bool grey = kind.channels == VANTOR_GREY;
  constexpr std::int32_t kColumns = 23, kRasterHeight = 3, kLines = 14;
  const VantorLib::Aperture spot = VantorLib::GaussianAperture(1.4);  // 11 x 11: reaches 2 lines
  vantor_aperture* cSpot = nullptr;
  ASSERT_EQ(vantor_aperture_gaussian(1.4, &cSpot), VANTOR_OK);

  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(testing::Message() << kind.name << ", seed " << seed);
    std::mt19937 random(seed);
    const auto uniform = [&](int low, int high) {
      return std::uniform_int_distribution<int>(low, high)(random);
    };
    const auto value = [&] { return std::uniform_real_distribution<double>(-0.1, 1.2)(random); };

    VantorLib::Picture cpp(spot, kColumns, kRasterHeight, kind.window,
                           static_cast<VantorLib::Arithmetic>(kind.arithmetic),
                           static_cast<VantorLib::Channels>(kind.channels));
    vantor_picture* c = nullptr;
    ASSERT_EQ(vantor_picture_new(cSpot, kColumns, kRasterHeight, kind.window, kind.arithmetic,
                                 kind.channels, &c),
              VANTOR_OK);
    const auto layout = static_cast<VantorLib::RowLayout>(kind.layout);
    std::vector<Row> cppRows, cRows;
    if (seed % 3 == 0) {  // the same gain through both faces
      cpp.SetGain(VantorLib::PeakRowGain(spot, kRasterHeight));
      double gain = 0;
      ASSERT_EQ(vantor_peak_row_gain(cSpot, kRasterHeight, &gain), VANTOR_OK);
      ASSERT_EQ(gain, cpp.Gain());
      ASSERT_EQ(vantor_picture_set_gain(c, gain), VANTOR_OK);
    }

    for (std::int64_t line = 0; line < kLines; ++line) {
      for (int op = 0; op < 6; ++op) {
        const std::int64_t paintLine = line + uniform(-1, kind.window);  // sometimes refused
        const std::int32_t column = uniform(-6, kColumns + 6);
        switch (uniform(0, 3)) {
          case 0:
          case 1: {
            const std::int32_t n = uniform(-1, 3 * kRasterHeight);  // single, stamped, long
            const double r = value(), g = value(), b = value();
            const int cppStatus = StatusOf([&] {
              if (grey) {
                cpp.Paint(paintLine, column, n, r);
              } else {
                cpp.Paint(paintLine, column, n, r, g, b);
              }
            });
            const int cStatus = grey ? vantor_picture_paint_grey(c, paintLine, column, n, r)
                                     : vantor_picture_paint(c, paintLine, column, n, r, g, b);
            ASSERT_EQ(cStatus, cppStatus) << vantor_last_error();
            break;
          }
          case 2: {
            std::vector<double> samples(static_cast<std::size_t>(uniform(0, 9)) * (grey ? 1 : 3));
            for (double& s : samples) s = value();
            const int cppStatus =
                StatusOf([&] { cpp.PaintLine(paintLine, column, samples.data(), samples.size()); });
            ASSERT_EQ(
                vantor_picture_paint_line(c, paintLine, column, samples.data(), samples.size()),
                cppStatus)
                << vantor_last_error();
            break;
          }
          case 3: {  // the live view
            const VantorLib::RowRange changed = cpp.Convert();
            std::int64_t first = -1, end = -1;
            ASSERT_EQ(vantor_picture_convert(c, &first, &end), VANTOR_OK);
            ASSERT_EQ(first, changed.First);
            ASSERT_EQ(end, changed.End);
            const VantorLib::RowRange held = cpp.HeldRows();
            ASSERT_EQ(vantor_picture_held_rows(c, &first, &end), VANTOR_OK);
            ASSERT_EQ(first, held.First);
            ASSERT_EQ(end, held.End);
            const auto count = static_cast<std::int32_t>(held.End - held.First);
            const std::size_t rowBytes = static_cast<std::size_t>(kColumns) * 4;
            std::vector<std::uint8_t> fromCpp(rowBytes * static_cast<std::size_t>(count) + 1, 7),
                fromC(fromCpp);
            const int cppStatus = StatusOf([&] {
              cpp.CopyRows(held.First, count, layout, fromCpp.data(), fromCpp.size(),
                           static_cast<std::ptrdiff_t>(rowBytes));
            });
            ASSERT_EQ(vantor_picture_copy_rows(c, held.First, count, kind.layout, fromC.data(),
                                               fromC.size(), static_cast<std::ptrdiff_t>(rowBytes)),
                      cppStatus)
                << vantor_last_error();
            ASSERT_EQ(fromC, fromCpp);
            break;
          }
        }
      }
      // Finishing through the sink or pulled in pieces of 1 to 7 rows: the same rows.
      const auto finishLines = [&](std::int64_t upTo) {
        cpp.FinishLines(upTo, layout, CollectInto(cppRows));
        if (uniform(0, 1) == 0) {
          ASSERT_EQ(vantor_picture_finish_lines(c, upTo, kind.layout, CollectRow, &cRows),
                    VANTOR_OK)
              << vantor_last_error();
        } else {
          PullRows(c, kColumns, kind.layout, uniform(1, 7), cRows, [&](auto... into) {
            return vantor_picture_finish_lines_into(c, upTo, kind.layout, into...);
          });
        }
      };
      if (uniform(0, 2) == 0) {
        finishLines(line + 1);
      } else if (line + 1 - cpp.FirstOpenLine() >= kind.window) {
        finishLines(line + 1 - kind.window + 1);
      }
      ASSERT_EQ(cRows, cppRows);
      std::int64_t firstOpen = -1, finished = -1;
      ASSERT_EQ(vantor_picture_first_open_line(c, &firstOpen), VANTOR_OK);
      ASSERT_EQ(vantor_picture_finished_rows(c, &finished), VANTOR_OK);
      ASSERT_EQ(firstOpen, cpp.FirstOpenLine());
      ASSERT_EQ(finished, cpp.FinishedRows());
    }
    cpp.Finish(kLines, layout, CollectInto(cppRows));
    if (seed % 2 == 0) {
      ASSERT_EQ(vantor_picture_finish(c, kLines, kind.layout, CollectRow, &cRows), VANTOR_OK);
    } else {
      PullRows(c, kColumns, kind.layout, uniform(1, 7), cRows, [&](auto... into) {
        return vantor_picture_finish_into(c, kLines, kind.layout, into...);
      });
    }
    ASSERT_EQ(cRows.size(), std::size_t{kLines * kRasterHeight});
    ASSERT_EQ(cRows, cppRows);
    std::int32_t columns = 0, rasterHeight = 0, window = 0;
    ASSERT_EQ(vantor_picture_geometry(c, &columns, &rasterHeight, &window), VANTOR_OK);
    ASSERT_EQ(columns, cpp.Columns());
    ASSERT_EQ(rasterHeight, cpp.RasterHeight());
    ASSERT_EQ(window, cpp.WindowLines());
    vantor_picture_free(c);
  }
  vantor_aperture_free(cSpot);
}

// The window of 14 equals the session's line count, so that kind can keep the whole picture open;
// a window of 1 has to finish each line before the next.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, Equivalence,
    ::testing::Values(Kind{VANTOR_FLOAT, VANTOR_COLOUR, VANTOR_BGRX32, 2, "float colour BGRX32"},
                      Kind{VANTOR_FLOAT, VANTOR_COLOUR, VANTOR_RGB24, 5, "float colour RGB24"},
                      Kind{VANTOR_FLOAT, VANTOR_GREY, VANTOR_GREY8, 3, "float grey Grey8"},
                      Kind{VANTOR_FLOAT, VANTOR_GREY, VANTOR_RGB24, 1, "float grey RGB24"},
                      Kind{VANTOR_FIXED, VANTOR_COLOUR, VANTOR_BGRX32, 3, "fixed colour BGRX32"},
                      Kind{VANTOR_FIXED, VANTOR_COLOUR, VANTOR_RGB24, 1, "fixed colour RGB24"},
                      Kind{VANTOR_FIXED, VANTOR_GREY, VANTOR_GREY8, 2, "fixed grey Grey8"},
                      Kind{VANTOR_FIXED, VANTOR_GREY, VANTOR_BGRX32, 14, "fixed grey BGRX32"}),
    [](const ::testing::TestParamInfo<Kind>& param) {
      // Test names may hold only letters, digits and underscores, and must be unique in the suite:
      // "float grey Grey8" becomes float_grey_Grey8.
      std::string name = param.param.name;
      for (char& ch : name) {
        if (ch == ' ') ch = '_';
      }
      return name;
    });

// Threads that wait for one another at each step: std::barrier's, written with a mutex and a
// condition variable, which qemu-user runs (its std::barrier hangs there).
class Meeting {
 public:
  explicit Meeting(int parties) : parties_(parties) {}
  void arrive_and_wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    const long round = round_;
    if (++arrived_ == parties_) {
      arrived_ = 0;
      ++round_;
      everyone_.notify_all();
    } else {
      everyone_.wait(lock, [&] { return round_ != round; });
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable everyone_;
  const int parties_;
  int arrived_ = 0;
  long round_ = 0;
};

TEST(CInterface, TwoThreadsFailingAtOnceEachReadTheirOwnMessage) {
  vantor_aperture* spot = nullptr;
  ASSERT_EQ(vantor_aperture_box(2, 2, &spot), VANTOR_OK);
  Meeting together(2);
  const auto fail = [&](std::int32_t columns, std::string* message) {
    for (int round = 0; round < 200; ++round) {
      vantor_picture* picture = nullptr;
      together.arrive_and_wait();
      const int status =
          vantor_picture_new(spot, columns, 3, 2, VANTOR_FLOAT, VANTOR_COLOUR, &picture);
      together.arrive_and_wait();  // both have failed before either reads
      if (status != VANTOR_E_INVALID_ARGUMENT || picture != nullptr) {
        *message = "unexpected status";
        return;
      }
      *message = vantor_last_error();
      if (message->find(std::to_string(columns)) == std::string::npos) return;
    }
  };
  std::string first, second;
  std::thread one(fail, -111, &first), two(fail, -222, &second);
  one.join();
  two.join();
  EXPECT_NE(first.find("-111"), std::string::npos) << first;
  EXPECT_NE(second.find("-222"), std::string::npos) << second;
  EXPECT_EQ(first.find("-222"), std::string::npos) << first;
  vantor_aperture_free(spot);
}

// A sink that calls back into the picture handing it rows.
struct Reentry {
  vantor_picture* picture;
  std::vector<int> statuses;
  bool freeIt = false;
  int rows = 0;
};

// Calls four picture functions from inside a hand-out and records each status. The picture must
// refuse them all, including a nested finish with this same sink, which would otherwise recurse.
// Returning 0 lets the hand-out go on.
int CallBack(void* user, std::int64_t, const std::uint8_t*, std::size_t) {
  auto* r = static_cast<Reentry*>(user);
  ++r->rows;
  std::int64_t first = 0, end = 0;
  std::uint8_t byte = 0;
  r->statuses.push_back(vantor_picture_paint(r->picture, 5, 0, 1, 1, 1, 1));
  r->statuses.push_back(vantor_picture_held_rows(r->picture, &first, &end));
  r->statuses.push_back(vantor_picture_copy_rows(r->picture, 0, 0, VANTOR_RGB24, &byte, 1, 3));
  r->statuses.push_back(vantor_picture_finish_lines(r->picture, 9, VANTOR_RGB24, CallBack, r));
  if (r->freeIt) {
    vantor_picture_free(r->picture);  // deleted once the hand-out it is in ends
    // Frees once: the remaining rows still arrive here and use the picture, which lives until the
    // hand-out ends.
    r->freeIt = false;
  }
  return 0;
}

TEST(CInterface, ASinkCallingItsOwnPictureIsRefusedAndMayFreeIt) {
  vantor_aperture* spot = nullptr;
  ASSERT_EQ(vantor_aperture_box(1, 1, &spot), VANTOR_OK);
  for (const bool freeIt : {false, true}) {
    Reentry r{nullptr, {}, freeIt, 0};
    ASSERT_EQ(vantor_picture_new(spot, 4, 2, 8, VANTOR_FLOAT, VANTOR_COLOUR, &r.picture),
              VANTOR_OK);
    ASSERT_EQ(vantor_picture_paint(r.picture, 0, 0, 4, 1, 0, 0), VANTOR_OK);
    ASSERT_EQ(vantor_picture_finish_lines(r.picture, 3, VANTOR_RGB24, CallBack, &r), VANTOR_OK);
    EXPECT_EQ(r.rows, 6) << "rows 0 .. 5, the rows of lines 0 to 2, each once";
    for (const int status : r.statuses) EXPECT_EQ(status, VANTOR_E_STATE);
    EXPECT_NE(std::string(vantor_last_error()).find("in use"), std::string::npos);
    if (!freeIt) vantor_picture_free(r.picture);  // (else: freed, as ASan would tell otherwise)
  }
  vantor_aperture_free(spot);
}

// A picture freed by another thread while a call on it runs (a host's fault, but no data race):
// the call deletes it as it ends, after every access the freeing thread made. Run under
// ThreadSanitizer this shows the orderings of the in-use guard.
struct FreedMeanwhile {
  vantor_picture* picture;
  Meeting* handOut;
};

int WaitWhileFreed(void* user, std::int64_t, const std::uint8_t*, std::size_t) {
  auto* f = static_cast<FreedMeanwhile*>(user);
  f->handOut->arrive_and_wait();  // the other thread frees the picture now
  // Nothing else orders the free before the call's end: the guard's orderings must.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return 0;
}

TEST(CInterface, APictureFreedByAnotherThreadDuringACallIsDeletedAsTheCallEnds) {
  vantor_aperture* spot = nullptr;
  ASSERT_EQ(vantor_aperture_box(1, 1, &spot), VANTOR_OK);
  for (int round = 0; round < 20; ++round) {
    Meeting handOut(2);
    FreedMeanwhile f{nullptr, &handOut};
    ASSERT_EQ(vantor_picture_new(spot, 8, 1, 2, VANTOR_FLOAT, VANTOR_COLOUR, &f.picture),
              VANTOR_OK);
    ASSERT_EQ(vantor_picture_paint(f.picture, 0, 0, 8, 1, 0.5, 0), VANTOR_OK);
    std::thread freer([&] {
      handOut.arrive_and_wait();
      vantor_picture_free(f.picture);  // in use (as a rule): the call in progress deletes it
    });
    // One row (line 0's), which waits for the free; then the picture goes as the call ends.
    EXPECT_EQ(vantor_picture_finish(f.picture, 1, VANTOR_RGB24, WaitWhileFreed, &f), VANTOR_OK);
    freer.join();
  }
  vantor_aperture_free(spot);
}

}  // namespace
