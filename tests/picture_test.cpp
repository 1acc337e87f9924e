// Pictures against the literal buffers: every row handed out, in every window, for both
// arithmetics, colour and grey; the live view; sinks that refuse; every refused call.
#include <VantorLibCpp/VantorLibCpp.h>

#include "fixtures/PictureSession.h"
#include "fixtures/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using picturesession::HandedRow;
using picturesession::Op;
using picturesession::Session;
using VantorLib::Arithmetic;
using VantorLib::Channels;
using VantorLib::Picture;
using VantorLib::RowLayout;
using VantorLib::RowRange;

template <Arithmetic A, Channels C>
struct Variant {
  static constexpr Arithmetic kArithmetic = A;
  static constexpr Channels kChannels = C;
  using Oracle =
      std::conditional_t<A == Arithmetic::Float, oracle::FloatBuffer, oracle::FixedBuffer>;
};

template <class V>
class PictureVariants : public ::testing::Test {
 protected:
  static constexpr bool kGrey = V::kChannels == Channels::Grey;

  // A random geometry: apertures from 1 x 1 to taller than three lines, columns from 1.
  static picturesession::Geometry RandomGeometry(std::mt19937_64& rng) {
    const auto rh = static_cast<std::int32_t>(workloads::Between(rng, 1, 5));
    const auto apW = static_cast<std::int32_t>(workloads::Between(rng, 1, 7));
    const auto apH = static_cast<std::int32_t>(workloads::Between(rng, 1, 3 * rh + 2));
    const auto columns = static_cast<std::int32_t>(workloads::Between(rng, 1, 40));
    return {testsupport::RandomAperture(rng, apW, apH, -0.1, 1.0), columns, rh,
            workloads::Between(rng, 5, 13), kGrey};
  }

  static Picture Make(const Session& s, std::int32_t window) {
    return Picture(s.geometry.aperture, s.geometry.columns, s.geometry.rasterHeight, window,
                   V::kArithmetic, V::kChannels);
  }

  // Every row 0 .. lines * rh - 1 once, in order.
  static void ExpectEachRowOnceInOrder(const std::vector<HandedRow>& rows, const Session& s) {
    ASSERT_EQ(static_cast<std::int64_t>(rows.size()), s.geometry.lines * s.geometry.rasterHeight);
    for (std::size_t i = 0; i < rows.size(); ++i)
      ASSERT_EQ(rows[i].row, static_cast<std::int64_t>(i));
  }
};

using Variants = ::testing::Types<
    Variant<Arithmetic::Float, Channels::Colour>, Variant<Arithmetic::Float, Channels::Grey>,
    Variant<Arithmetic::Fixed, Channels::Colour>, Variant<Arithmetic::Fixed, Channels::Grey>>;
class VariantNames {
 public:
  template <class V>
  static std::string GetName(int) {
    return std::string(V::kArithmetic == Arithmetic::Float ? "Float" : "Fixed") +
           (V::kChannels == Channels::Grey ? "Grey" : "Colour");
  }
};
TYPED_TEST_SUITE(PictureVariants, Variants, VariantNames);

// Random sessions through windows of 1, 2, 3 and 7 lines and the whole picture, lines painted
// out of order within the window, sinks refusing rows now and then, values that saturate fixed
// point or are not finite: every row handed out equals the oracle's, and after every Convert the
// held rows show what the oracle shows, the rows outside the range it returned unchanged since the
// last one.
TYPED_TEST(PictureVariants, EveryRowEqualsTheOracleInEveryWindow) {
  std::mt19937_64 rng(20261224);
  for (int session = 0; session < 24; ++session) {
    picturesession::Geometry geometry = TestFixture::RandomGeometry(rng);
    // Every fourth picture wide enough that the window spans several bands of the planes.
    if (session % 4 == 1) {
      geometry.columns = static_cast<std::int32_t>(workloads::Between(rng, 150, 400));
    }
    const Session s = picturesession::MakeSession(rng, geometry, 0, session % 3 == 0);
    for (const std::int32_t window : {1, 2, 3, 7, static_cast<std::int32_t>(s.geometry.lines)}) {
      // The same calls, painted up to window - 1 lines behind the newest.
      std::mt19937_64 local(static_cast<std::uint64_t>(session * 100 + window));
      const Session paged =
          picturesession::MakeSession(local, s.geometry, window - 1, session % 3 == 0);
      SCOPED_TRACE("session " + std::to_string(session) + ", window " + std::to_string(window));
      picturesession::OraclePicture<typename TypeParam::Oracle> oracle(paged);
      Picture picture = TestFixture::Make(paged, window);
      std::map<std::int64_t, std::vector<std::uint8_t>>
          shown;  // rows as the last Convert left them
      const RowLayout layout = TestFixture::kGrey ? RowLayout::Grey8 : RowLayout::Bgrx32;
      const auto onConvert = [&](Picture& p, RowRange range) {
        const RowRange held = p.HeldRows();
        EXPECT_LE(held.First, range.First);
        EXPECT_LE(range.End, std::max(held.End, range.First));
        const std::int64_t end = std::min(held.End, oracle.Rows());
        const std::size_t bytes =
            static_cast<std::size_t>(p.Columns()) * (TestFixture::kGrey ? 1 : 4);
        std::vector<std::uint8_t> row(bytes);
        for (std::int64_t r = held.First; r < end; ++r) {
          p.CopyRows(r, 1, layout, row.data(), row.size(), 0);
          ASSERT_EQ(row, oracle.Row(r, layout)) << "held row " << r;
          const auto before = shown.find(r);
          if ((r < range.First || r >= range.End) && before != shown.end()) {
            ASSERT_EQ(row, before->second) << "row " << r << " changed outside the range";
          }
          shown[r] = row;
        }
      };
      const auto refuse = [&] { return workloads::Between(local, 0, 40) == 0; };
      const std::vector<HandedRow> rows = picturesession::Run<Picture>(
          picture, paged, refuse, onConvert, [&](const Op& op) { oracle.Apply(op); });
      TestFixture::ExpectEachRowOnceInOrder(rows, paged);
      for (const HandedRow& r : rows) {
        ASSERT_EQ(r.bytes, oracle.Row(r.row, r.layout)) << "row " << r.row;
      }
      EXPECT_EQ(picture.FinishedRows(), paged.geometry.lines * paged.geometry.rasterHeight);
    }
  }
}

// The same session through every window gives the same rows, each once and in order; spots
// reach up to three lines away.
TYPED_TEST(PictureVariants, PagedEqualsWhole) {
  std::mt19937_64 rng(17);
  for (int session = 0; session < 12; ++session) {
    picturesession::Geometry g = TestFixture::RandomGeometry(rng);
    g.aperture = testsupport::RandomAperture(rng, 3, 3 * g.rasterHeight + 1);
    const Session s = picturesession::MakeSession(rng, g, 0);
    Picture whole = TestFixture::Make(s, static_cast<std::int32_t>(s.geometry.lines));
    const std::vector<HandedRow> expected = picturesession::Run<Picture>(whole, s);
    TestFixture::ExpectEachRowOnceInOrder(expected, s);
    for (const std::int32_t window : {1, 2, 3, 7}) {
      Picture paged = TestFixture::Make(s, window);
      const std::vector<HandedRow> rows = picturesession::Run<Picture>(paged, s);
      ASSERT_EQ(rows.size(), expected.size());
      for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].row, expected[i].row);
        ASSERT_EQ(picturesession::AsRgb(rows[i]), picturesession::AsRgb(expected[i]))
            << "window " << window << ", row " << i;
      }
    }
  }
}

// A grey picture is the red byte of the colour one painted with R = G = B.
TYPED_TEST(PictureVariants, GreyIsTheRedByteOfColour) {
  if constexpr (TestFixture::kGrey) {
    std::mt19937_64 rng(5);
    for (int session = 0; session < 6; ++session) {
      const Session grey = picturesession::MakeSession(rng, TestFixture::RandomGeometry(rng), 1);
      Session colour = grey;
      colour.geometry.grey = false;
      for (Op& op : colour.ops) {
        std::vector<double> rgb;
        for (const double v : op.values) rgb.insert(rgb.end(), {v, v, v});
        op.values = rgb;
        if (op.layout == RowLayout::Grey8) op.layout = RowLayout::Rgb24;
      }
      Picture g = TestFixture::Make(grey, 2);
      Picture c(colour.geometry.aperture, colour.geometry.columns, colour.geometry.rasterHeight, 2,
                TypeParam::kArithmetic, Channels::Colour);
      const auto greyRows = picturesession::Run<Picture>(g, grey);
      const auto colourRows = picturesession::Run<Picture>(c, colour);
      ASSERT_EQ(greyRows.size(), colourRows.size());
      for (std::size_t i = 0; i < greyRows.size(); ++i) {
        std::vector<std::uint8_t> red = picturesession::AsRgb(colourRows[i]);
        for (std::size_t x = 0; x < red.size(); x += 3) red[x + 1] = red[x + 2] = red[x];
        ASSERT_EQ(picturesession::AsRgb(greyRows[i]), red) << "row " << i;
      }
    }
  }
}

// A gain divides each sample value once, exactly as a host dividing it itself: random sessions,
// and a line of more spots than are divided at a time, give the bytes of the divided values.
TYPED_TEST(PictureVariants, AGainIsTheHostDividingItself) {
  std::mt19937_64 rng(31);
  for (int session = 0; session < 6; ++session) {
    picturesession::Geometry g = TestFixture::RandomGeometry(rng);
    g.columns = static_cast<std::int32_t>(workloads::Between(rng, 300, 700));
    Session s = picturesession::MakeSession(rng, g, 1, session % 2 == 1);
    // One long line, from left of the picture to past its right edge.
    Op line{};
    line.kind = Op::PaintLine;
    line.line = 0;
    line.column = -3;
    for (std::int32_t i = 0; i < (g.columns + 6) * (TestFixture::kGrey ? 1 : 3); ++i) {
      line.values.push_back(workloads::Unit(rng));
    }
    s.ops.insert(s.ops.begin(), line);
    const double gain = session % 3 == 0 ? 0.3 : session % 3 == 1 ? 3.7 : -1.25;
    Session divided = s;
    for (Op& op : divided.ops) {
      for (double& v : op.values) v /= gain;
    }
    Picture withGain = TestFixture::Make(s, 2);
    withGain.SetGain(gain);
    EXPECT_EQ(withGain.Gain(), gain);
    Picture byHand = TestFixture::Make(divided, 2);
    EXPECT_EQ(byHand.Gain(), 1.0);
    const auto rows = picturesession::Run<Picture>(withGain, s);
    const auto expected = picturesession::Run<Picture>(byHand, divided);
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      ASSERT_EQ(rows[i].bytes, expected[i].bytes) << "session " << session << ", row " << i;
    }
  }
}

// A gain that is not a finite, normal number is refused by name; the gain stays as it was.
TYPED_TEST(PictureVariants, AGainToDivideByOrNone) {
  Picture p(VantorLib::BoxAperture({3, 3}), 8, 2, 2, TypeParam::kArithmetic, TypeParam::kChannels);
  p.SetGain(2.0);
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double gain;
    const char* named;
  } bad[] = {{0.0, "gain 0 "},
             {-0.0, "gain -0 "},
             {std::numeric_limits<double>::denorm_min(), "gain 4.94066e-324"},
             {std::numeric_limits<double>::min() / 2, "gain 1.11254e-308"},
             {inf, "gain inf"},
             {-inf, "gain -inf"},
             {std::numeric_limits<double>::quiet_NaN(), "gain nan"}};
  for (const auto& b : bad) {
    EXPECT_THROW_WITH(p.SetGain(b.gain), std::invalid_argument, b.named);
    EXPECT_THROW_WITH(p.SetGain(b.gain), std::invalid_argument, "Picture::SetGain");
    EXPECT_EQ(p.Gain(), 2.0);
  }
  // The smallest and largest normal gains are taken, and negative ones.
  for (const double good :
       {std::numeric_limits<double>::min(), std::numeric_limits<double>::max(), -0.5, 1.0}) {
    p.SetGain(good);
    EXPECT_EQ(p.Gain(), good);
  }
}

// A sink that throws after k rows: those k stay handed out, the next call starts at the refused
// row, and the picture ends as if nothing had been refused.
TYPED_TEST(PictureVariants, ARefusingSinkResumesAtTheRefusedRow) {
  std::mt19937_64 rng(99);
  const Session s = picturesession::MakeSession(rng, TestFixture::RandomGeometry(rng), 0);
  Picture picture = TestFixture::Make(s, 2);
  for (const Op& op : s.ops) {
    if (op.kind != Op::PaintLine) continue;
    if (op.line >= picture.FirstOpenLine() + 2) break;
    picture.PaintLine(op.line, op.column, op.values.data(), op.values.size());
  }
  std::vector<std::int64_t> seen;
  int left = 3;
  const Picture::RowSink sink = [&](std::int64_t row, const std::uint8_t*, std::size_t) {
    if (left-- == 0) throw std::runtime_error("full");
    seen.push_back(row);
  };
  const std::int64_t before = picture.FinishedRows();
  EXPECT_THROW(picture.FinishLines(s.geometry.lines, RowLayout::Bgrx32, sink), std::runtime_error);
  EXPECT_EQ(picture.FinishedRows(), before + 3);
  ASSERT_EQ(seen.size(), 3u);
  left = 1 << 30;
  picture.FinishLines(s.geometry.lines, RowLayout::Bgrx32, sink);
  ASSERT_GT(seen.size(), 3u);
  EXPECT_EQ(seen[3], before + 3);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i], before + static_cast<std::int64_t>(i));
  }
  EXPECT_EQ(picture.FinishedRows(),
            s.geometry.lines * s.geometry.rasterHeight +
                std::min(0, s.geometry.rasterHeight / 2 - s.geometry.aperture.Size().Height / 2));
}

// Every call a picture refuses: the documented exception, a message naming the value, and
// nothing changed: the picture then gives the rows of one that never saw the call.
TYPED_TEST(PictureVariants, RefusedCallsChangeNothing) {
  constexpr bool grey = TestFixture::kGrey;
  const VantorLib::Aperture ap({3, 5}, std::vector<double>(15, 0.5));
  // A run in the picture's own channels, and in the other ones.
  const auto paint = [&](Picture& p, std::int64_t line, std::int32_t n, bool own) {
    if (grey == own) {
      p.Paint(line, 1, n, 0.5);
    } else {
      p.Paint(line, 1, n, 0.5, 0.25, 1.0);
    }
  };
  const auto make = [&] {
    Picture p(ap, 9, 2, 3, TypeParam::kArithmetic, TypeParam::kChannels);
    const double samples[6] = {0.5, 0.25, 1.0, 0.75, 0.5, 0.125};
    p.PaintLine(1, -1, samples, grey ? 6 : 6);
    paint(p, 0, 3, true);
    p.FinishLines(1, grey ? RowLayout::Grey8 : RowLayout::Bgrx32,
                  [](std::int64_t, const std::uint8_t*, std::size_t) {});
    p.Convert();
    return p;
  };
  const Picture::RowSink ignore = [](std::int64_t, const std::uint8_t*, std::size_t) {};
  const Picture::RowSink none;
  const double three[3] = {0.1, 0.2, 0.3};
  std::uint8_t small[8] = {};
  std::vector<std::uint8_t> room(1000);
  struct Case {
    const char* what;
    std::function<void(Picture&)> call;
    enum { Invalid, OutOfRange, Logic } kind;
    const char* fragment;
  };
  const RowLayout own = grey ? RowLayout::Grey8 : RowLayout::Bgrx32;
  constexpr std::int64_t kMaxRow = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMinRow = std::numeric_limits<std::int64_t>::min();
  const std::vector<Case> cases = {
      {"a finished line", [&](Picture& p) { paint(p, 0, 1, true); }, Case::OutOfRange, "line 0"},
      {"past the window", [&](Picture& p) { p.PaintLine(4, 0, three, grey ? 1 : 3); },
       Case::OutOfRange, "line 4"},
      {"a negative run", [&](Picture& p) { paint(p, 1, -2, true); }, Case::OutOfRange, "-2"},
      {"the other channels", [&](Picture& p) { paint(p, 1, 1, false); }, Case::Invalid,
       grey ? "colour" : "grey"},
      {"samples not in triples", [&](Picture& p) { p.PaintLine(1, 0, three, grey ? 0 : 2); },
       grey ? Case::Logic : Case::Invalid, grey ? "" : "2 samples"},
      {"samples at null", [&](Picture& p) { p.PaintLine(1, 0, nullptr, 3); }, Case::Invalid,
       "null"},
      {"an unknown layout",
       [&](Picture& p) { p.FinishLines(2, static_cast<RowLayout>(7), ignore); }, Case::Invalid,
       "layout 7"},
      {"Grey8 of colour", [&](Picture& p) { p.FinishLines(2, RowLayout::Grey8, ignore); },
       grey ? Case::Logic : Case::Invalid, grey ? "" : "Grey8"},
      {"no sink", [&](Picture& p) { p.FinishLines(2, own, none); }, Case::Invalid, "sink"},
      {"a negative line", [&](Picture& p) { p.FinishLines(-1, own, ignore); }, Case::OutOfRange,
       "-1"},
      {"an end before the rows handed out", [&](Picture& p) { p.Finish(0, own, ignore); },
       Case::OutOfRange, "0 lines"},
      {"rows not held", [&](Picture& p) { p.CopyRows(0, 1, own, room.data(), room.size(), 64); },
       Case::OutOfRange, "row 0 is not held"},
      // Rows and lines at the ends of 64 bits: refused by name, no sum of them formed.
      {"rows from the last row of 64 bits",
       [&](Picture& p) { p.CopyRows(kMaxRow, 2, own, room.data(), room.size(), 64); },
       Case::OutOfRange, "2 rows from row 9223372036854775807"},
      {"no rows from the first row of 64 bits",
       [&](Picture& p) { p.CopyRows(kMinRow, 0, own, room.data(), room.size(), 64); },
       Case::OutOfRange, "0 rows from row -9223372036854775808"},
      {"all rows from the first row of 64 bits",
       [&](Picture& p) {
         p.CopyRows(kMinRow, std::numeric_limits<std::int32_t>::max(), own, room.data(),
                    room.size(), 64);
       },
       Case::OutOfRange, "2147483647 rows from row -9223372036854775808"},
      {"the last line of 64 bits", [&](Picture& p) { paint(p, kMaxRow, 1, true); },
       Case::OutOfRange, "line 9223372036854775807"},
      {"the first line of 64 bits", [&](Picture& p) { p.PaintLine(kMinRow, 0, three, 3); },
       Case::OutOfRange, "line -9223372036854775808"},
      {"finishing lines to the last of 64 bits",
       [&](Picture& p) { p.FinishLines(kMaxRow, own, ignore); }, Case::OutOfRange,
       "line 9223372036854775807"},
      {"finishing at the last line of 64 bits", [&](Picture& p) { p.Finish(kMaxRow, own, ignore); },
       Case::OutOfRange, "lines 9223372036854775807"},
      {"finishing at the first line of 64 bits",
       [&](Picture& p) { p.Finish(kMinRow, own, ignore); }, Case::OutOfRange,
       "lines -9223372036854775808"},
      {"a negative count",
       [&](Picture& p) { p.CopyRows(p.HeldRows().First, -1, own, room.data(), room.size(), 64); },
       Case::OutOfRange, "count -1"},
      {"a destination too small",
       [&](Picture& p) { p.CopyRows(p.HeldRows().First, 2, own, small, sizeof small, 36); },
       Case::Invalid, "the destination has 8"},
      {"a stride below a row",
       [&](Picture& p) { p.CopyRows(p.HeldRows().First, 2, own, room.data(), room.size(), 2); },
       Case::Invalid, "stride 2"},
      {"an unknown copy layout",
       [&](Picture& p) {
         p.CopyRows(p.HeldRows().First, 1, static_cast<RowLayout>(-1), room.data(), room.size(), 0);
       },
       Case::Invalid, "layout -1"},
  };
  Picture reference = make();
  std::vector<std::vector<std::uint8_t>> expected;
  reference.Finish(4, RowLayout::Rgb24, [&](std::int64_t, const std::uint8_t* px, std::size_t n) {
    expected.emplace_back(px, px + n);
  });
  for (const Case& c : cases) {
    if (c.kind == Case::Logic) continue;  // the case does not apply to this picture
    SCOPED_TRACE(c.what);
    Picture p = make();
    const std::int64_t open = p.FirstOpenLine(), finished = p.FinishedRows();
    if (c.kind == Case::Invalid) {
      EXPECT_THROW_WITH(c.call(p), std::invalid_argument, c.fragment);
    } else {
      EXPECT_THROW_WITH(c.call(p), std::out_of_range, c.fragment);
    }
    EXPECT_EQ(p.FirstOpenLine(), open);
    EXPECT_EQ(p.FinishedRows(), finished);
    std::vector<std::vector<std::uint8_t>> rows;
    p.Finish(4, RowLayout::Rgb24, [&](std::int64_t, const std::uint8_t* px, std::size_t n) {
      rows.emplace_back(px, px + n);
    });
    EXPECT_EQ(rows, expected);
  }
  // After Finish, painting and finishing are refused; the rows are gone.
  const double one = 0.5;
  EXPECT_THROW_WITH(paint(reference, 4, 1, true), std::logic_error, "finished");
  EXPECT_THROW_WITH(reference.PaintLine(4, 0, &one, 1), std::logic_error, "finished");
  EXPECT_THROW_WITH(reference.FinishLines(5, own, ignore), std::logic_error, "finished");
  EXPECT_THROW_WITH(reference.Finish(5, own, ignore), std::logic_error, "finished");
  EXPECT_THROW_WITH(reference.Convert(), std::logic_error, "finished");
  EXPECT_EQ(reference.HeldRows().End, reference.HeldRows().First);

  // A sink may not paint or finish its picture; a moved-from picture refuses everything.
  Picture p = make();
  const Picture::RowSink painter = [&](std::int64_t, const std::uint8_t*, std::size_t) {
    EXPECT_THROW_WITH(paint(p, 2, 1, true), std::logic_error, "from a sink");
    EXPECT_THROW_WITH(p.PaintLine(2, 0, three, grey ? 1 : 3), std::logic_error, "from a sink");
    EXPECT_THROW_WITH(p.FinishLines(3, own, ignore), std::logic_error, "from a sink");
    EXPECT_THROW_WITH(p.Finish(3, own, ignore), std::logic_error, "from a sink");
  };
  p.FinishLines(2, own, painter);
  const Picture moved = std::move(p);
  EXPECT_THROW_WITH(p.FirstOpenLine(), std::logic_error, "moved from");
  EXPECT_THROW_WITH(paint(p, 2, 1, true), std::logic_error, "moved from");
  EXPECT_EQ(moved.FirstOpenLine(), 2);
}

}  // namespace

// The constructor's refusals, each naming the value.
TEST(Picture, ConstructorRefusesBadCountsAndEnumerators) {
  const VantorLib::Aperture ap({3, 3}, std::vector<double>(9, 1.0));
  struct Case {
    std::int32_t columns, rasterHeight, windowLines, arithmetic, channels;
    const char* fragment;
  };
  for (const Case& c : std::vector<Case>{{0, 2, 2, 0, 0, "columns 0"},
                                         {-5, 2, 2, 0, 0, "columns -5"},
                                         {4, 0, 2, 0, 0, "rasterHeight 0"},
                                         {4, 2, -1, 1, 1, "windowLines -1"},
                                         {4, 2, 2, 2, 0, "arithmetic 2"},
                                         {4, 2, 2, 0, -1, "channels -1"}}) {
    EXPECT_THROW_WITH(VantorLib::Picture(ap, c.columns, c.rasterHeight, c.windowLines,
                                         static_cast<Arithmetic>(c.arithmetic),
                                         static_cast<Channels>(c.channels)),
                      std::invalid_argument, c.fragment);
  }
}

// The window counts against the size limit, before anything large is allocated; a grey window
// fits where a colour one of the same size does not.
TEST(Picture, TheWindowCountsAgainstTheSizeLimit) {
  const VantorLib::Aperture ap({3, 3}, std::vector<double>(9, 1.0));
  // 2^16 columns, 2 x 2^12 rows held: 2^29 cells, 24 bytes a colour float cell: over 4 GiB.
  EXPECT_THROW_WITH(Picture(ap, 1 << 16, 1, (1 << 12) - 3, Arithmetic::Float, Channels::Colour),
                    std::bad_alloc, "over the limit");
  EXPECT_THROW_WITH(Picture(ap, 1 << 30, 1 << 30, 1 << 30), std::bad_alloc, "over the limit");
}

// The placement: a spot of line j at column c is centred on (c, j * rh + rh / 2); the picture
// starts at row 0 and column 0 and nothing wraps.
TEST(Picture, ASpotIsCentredAndClippedAtTheEdges) {
  const VantorLib::Aperture dot({3, 3}, {0, 0, 0, 0, 1, 0, 0, 0, 0});
  Picture p(dot, 5, 4, 2, Arithmetic::Float, Channels::Grey);
  p.Paint(0, 4, 3, 1.0);  // columns 4, 5, 6: only 4 is in the picture, and nothing wraps
  p.Paint(1, 0, 1, 0.5);  // row 6, column 0
  std::vector<std::vector<std::uint8_t>> rows;
  p.Finish(2, RowLayout::Grey8, [&](std::int64_t, const std::uint8_t* px, std::size_t n) {
    rows.emplace_back(px, px + n);
  });
  ASSERT_EQ(rows.size(), 8u);
  for (std::size_t y = 0; y < rows.size(); ++y) {
    std::vector<std::uint8_t> want(5, 0);
    if (y == 2) want[4] = 255;
    if (y == 6) want[0] = 127;
    EXPECT_EQ(rows[y], want) << "row " << y;
  }
}

// The live view reports what a call changed and nothing when nothing did; finishing hands out
// the rows no open line reaches, once; finishing far past the window hands out the rows between,
// zero, each once.
TEST(Picture, LiveViewAndFinishingAtTheEdges) {
  const VantorLib::Aperture dot({1, 1}, {1.0});
  Picture p(dot, 4, 2, 2, Arithmetic::Fixed, Channels::Grey);
  EXPECT_EQ(p.Convert().End, p.Convert().First);  // nothing painted yet
  p.Paint(1, 2, 1, 1.0);                          // row 1 * 2 + 1 = 3, column 2
  const RowRange changed = p.Convert();
  EXPECT_LE(changed.First, 3);
  EXPECT_GT(changed.End, 3);
  std::uint8_t row[4] = {};
  p.CopyRows(3, 1, RowLayout::Grey8, row, sizeof row, 4);
  EXPECT_EQ(row[2], 254);  // one full spot in fixed point
  const RowRange again = p.Convert();
  EXPECT_EQ(again.End, again.First) << "nothing changed since";

  std::vector<std::int64_t> rows;
  std::vector<std::ptrdiff_t> lit;
  const Picture::RowSink sink = [&](std::int64_t r, const std::uint8_t* px, std::size_t n) {
    rows.push_back(r);
    lit.push_back(std::count_if(px, px + n, [](std::uint8_t b) { return b != 0; }));
  };
  // Line 0's spots start at row 1, but row 0 is line 0's: it waits for line 0 to be finished.
  p.FinishLines(0, RowLayout::Grey8, sink);
  EXPECT_TRUE(rows.empty());
  // Far past the window, a sink copying the last row held: no spot reached it.
  std::size_t zeroCopies = 0;
  p.FinishLines(1000, RowLayout::Grey8, [&](std::int64_t r, const std::uint8_t* px, std::size_t n) {
    sink(r, px, n);
    std::uint8_t last[4] = {1, 1, 1, 1};
    p.CopyRows(p.HeldRows().End - 1, 1, RowLayout::Grey8, last, sizeof last, 4);
    zeroCopies += std::count(last, last + 4, 0) == 4 ? 1 : 0;
  });
  EXPECT_EQ(zeroCopies, 2000u);
  EXPECT_EQ(p.FirstOpenLine(), 1000);
  ASSERT_EQ(rows.size(), 2000u);  // rows below 1000 * 2, the lines before 1000
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i], static_cast<std::int64_t>(i));
    EXPECT_EQ(lit[i], i == 3 ? 1 : 0) << "row " << i;
  }
  // A Finish whose sink refuses a row leaves the picture open from the first line whose spots
  // reach no row handed out.
  Picture q(VantorLib::Aperture({1, 3}, {1, 1, 1}), 4, 2, 4);
  int take = 5;
  EXPECT_THROW(q.Finish(4, RowLayout::Bgrx32,
                        [&](std::int64_t, const std::uint8_t*, std::size_t) {
                          if (take-- == 0) throw std::runtime_error("full");
                        }),
               std::runtime_error);
  EXPECT_EQ(q.FinishedRows(), 5);
  EXPECT_EQ(q.FirstOpenLine(), 3);  // line 3's spots start at row 3 * 2 + 1 - 1 = 6
  EXPECT_THROW(q.Paint(2, 0, 1, 1.0, 1.0, 1.0), std::out_of_range);
  q.FinishLines(3, RowLayout::Bgrx32, [](std::int64_t, const std::uint8_t*, std::size_t) {});
  EXPECT_EQ(q.FinishedRows(), 6);  // the open line's own boundary, below which row 5 was refused

  p.Paint(1001, 0, 1, 1.0);
  rows.clear();
  p.Finish(1003, RowLayout::Grey8, sink);
  EXPECT_EQ(rows.front(), 2000);
  EXPECT_EQ(rows.back(), 2005);
  EXPECT_EQ(p.FinishedRows(), 2006);
}

// The live view reports the rows the footprints painted since the last Convert, not the bands
// of cells around them: line 10 alone (rh 2, a 7 x 7 spot) reaches rows 18 to 24 of a window
// holding rows 12 to 26; a run wholly outside the columns changes nothing.
TEST(Picture, ConvertReportsTheRowsTheFootprintsPainted) {
  const VantorLib::Aperture spot = VantorLib::GaussianAperture(1.0);
  ASSERT_EQ(spot.Size().Height, 7);
  const Picture::RowSink none = [](std::int64_t, const std::uint8_t*, std::size_t) {};
  for (const Arithmetic a : {Arithmetic::Float, Arithmetic::Fixed}) {
    for (const Channels c : {Channels::Colour, Channels::Grey}) {
      const bool grey = c == Channels::Grey;
      Picture p(spot, 40, 2, 4, a, c);
      p.FinishLines(7, grey ? RowLayout::Grey8 : RowLayout::Bgrx32, none);
      ASSERT_EQ(p.HeldRows().First, 12);
      ASSERT_EQ(p.HeldRows().End, 27);
      const std::vector<double> samples(grey ? 40 : 120, 0.5);
      p.PaintLine(10, 0, samples.data(), samples.size());
      RowRange r = p.Convert();
      EXPECT_EQ(r.First, 18);
      EXPECT_EQ(r.End, 25);
      r = p.Convert();
      EXPECT_EQ(r.End, r.First);
      // Runs and lines off the columns paint nothing, so nothing is reported.
      if (grey) {
        p.Paint(8, -20, 3, 1.0);
        p.Paint(9, 60, 1, 1.0);
      } else {
        p.Paint(8, -20, 3, 1.0, 1.0, 1.0);
        p.Paint(9, 60, 1, 1.0, 1.0, 1.0);
      }
      p.PaintLine(7, 50, samples.data(), samples.size());
      r = p.Convert();
      EXPECT_EQ(r.End, r.First);
      // One spot of line 8 at the right edge and one of line 9: rows 14 to 22.
      if (grey) {
        p.Paint(8, 39, 1, 1.0);
        p.Paint(9, 0, 1, 1.0);
      } else {
        p.Paint(8, 39, 1, 1.0, 1.0, 1.0);
        p.Paint(9, 0, 1, 1.0, 1.0, 1.0);
      }
      r = p.Convert();
      EXPECT_EQ(r.First, 14);
      EXPECT_EQ(r.End, 23);
    }
  }
}

// FinishLines(L) hands out only rows of the lines before L, whatever the spot's height against
// the raster's: Finish(L) after it never throws and the two hand out exactly L * rh rows, each
// once, in order, and each the row of a picture finished at once (no row goes out before the
// spots that reach it). The host's loop too: FinishLines(line + 1) after each line, Finish at the
// end.
TEST(Picture, FinishingLinesThenThePictureGivesEveryRowOfItsLines) {
  std::mt19937_64 rng(27);
  const std::vector<VantorLib::Aperture> apertures = {
      VantorLib::BoxAperture({1, 1}),         VantorLib::DiskAperture(1.0),
      VantorLib::BoxAperture({3, 2}),         testsupport::RandomAperture(rng, 2, 4),
      testsupport::RandomAperture(rng, 3, 5), testsupport::RandomAperture(rng, 2, 6),
      testsupport::RandomAperture(rng, 3, 7), testsupport::RandomAperture(rng, 4, 12)};
  constexpr std::int32_t kColumns = 6;
  constexpr std::int64_t kLines = 5;
  for (const VantorLib::Aperture& ap : apertures) {
    for (std::int32_t rh = 1; rh <= 5; ++rh) {
      SCOPED_TRACE(testing::Message()
                   << ap.Size().Width << " x " << ap.Size().Height << ", rh " << rh);
      const auto paint = [&](Picture& p, std::int64_t lines) {
        for (std::int64_t line = 0; line < lines; ++line) {
          const double samples[kColumns] = {0.25, 1.0, 0.5, 0.75, 0.125, 1.0};
          p.PaintLine(line, 0, samples, kColumns);
        }
      };
      for (std::int64_t lines = 0; lines <= kLines; ++lines) {
        std::vector<std::vector<std::uint8_t>> whole;
        Picture reference(ap, kColumns, rh, static_cast<std::int32_t>(kLines) + 1,
                          Arithmetic::Float, Channels::Grey);
        paint(reference, lines);
        reference.Finish(lines, RowLayout::Grey8,
                         [&](std::int64_t, const std::uint8_t* px, std::size_t n) {
                           whole.emplace_back(px, px + n);
                         });
        ASSERT_EQ(static_cast<std::int64_t>(whole.size()), lines * rh);
        // Finishing the lines painted, then the picture.
        Picture p(ap, kColumns, rh, static_cast<std::int32_t>(kLines) + 1, Arithmetic::Float,
                  Channels::Grey);
        paint(p, lines);
        std::vector<std::int64_t> order;
        const Picture::RowSink check = [&](std::int64_t row, const std::uint8_t* px,
                                           std::size_t n) {
          ASSERT_LT(row, lines * rh);
          EXPECT_EQ(std::vector<std::uint8_t>(px, px + n), whole[static_cast<std::size_t>(row)])
              << "row " << row;
          order.push_back(row);
        };
        p.FinishLines(lines, RowLayout::Grey8, check);
        EXPECT_LE(p.FinishedRows(), lines * rh);
        EXPECT_NO_THROW(p.Finish(lines, RowLayout::Grey8, check));
        ASSERT_EQ(static_cast<std::int64_t>(order.size()), lines * rh);
        for (std::size_t i = 0; i < order.size(); ++i) {
          EXPECT_EQ(order[i], static_cast<std::int64_t>(i));
        }
      }
      // The host's loop through a window of one line.
      Picture host(ap, kColumns, rh, 1, Arithmetic::Fixed, Channels::Colour);
      std::int64_t handedOut = 0;
      const Picture::RowSink count = [&](std::int64_t row, const std::uint8_t*, std::size_t) {
        EXPECT_EQ(row, handedOut);
        EXPECT_LT(row, kLines * rh);
        ++handedOut;
      };
      std::int64_t line = 0;
      for (; line < kLines; ++line) {
        host.Paint(line, 0, kColumns, 0.5, 0.25, 1.0);
        host.FinishLines(line + 1, RowLayout::Rgb24, count);
      }
      EXPECT_NO_THROW(host.Finish(line, RowLayout::Rgb24, count));
      EXPECT_EQ(handedOut, kLines * rh);
    }
  }
}

// Columns and run lengths at the ends of their range paint exactly what their visible spots
// paint: a run from column -2^31 of 2^31 - 1 spots is the run of its last spots.
TEST(Picture, RunsFromTheEndsOfTheColumnRangePaintOnlyTheirVisibleSpots) {
  std::mt19937_64 rng(8);
  const VantorLib::Aperture ap = testsupport::RandomAperture(rng, 5, 4);
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  for (const Arithmetic a : {Arithmetic::Float, Arithmetic::Fixed}) {
    Picture extreme(ap, 9, 1, 2, a), plain(ap, 9, 1, 2, a);
    const double samples[6] = {0.5, 0.25, 0.75, 1.0, 0.5, 0.25};
    // Footprint by footprint (n >= 2 rh): the last spots of the run at columns -12 .. -2.
    extreme.Paint(0, kMin, kMax, 0.5, 0.25, 1.0);
    plain.Paint(0, -12, 11, 0.5, 0.25, 1.0);
    // From the right: only the first spots of the run show.
    extreme.Paint(1, 7, kMax, 0.25, 1.0, 0.5);
    plain.Paint(1, 7, 6, 0.25, 1.0, 0.5);
    // Spots at the far ends, and lines of samples from them, paint nothing.
    extreme.Paint(1, kMax, 1, 1.0, 1.0, 1.0);
    extreme.Paint(0, kMin, 1, 1.0, 1.0, 1.0);
    extreme.PaintLine(0, kMax, samples, 6);
    extreme.PaintLine(1, kMin, samples, 6);
    std::vector<std::vector<std::uint8_t>> rows[2];
    for (int i = 0; i < 2; ++i) {
      (i == 0 ? extreme : plain)
          .Finish(3, RowLayout::Bgrx32, [&](std::int64_t, const std::uint8_t* px, std::size_t n) {
            rows[i].emplace_back(px, px + n);
          });
    }
    EXPECT_EQ(rows[0], rows[1]);
  }
}

// An aperture without cells paints nothing, wherever its runs lie: at the last column of the
// window's last rows too, where an empty footprint's first cell is one past the window's end.
TEST(Picture, AnApertureWithoutCellsPaintsNothing) {
  for (const Imaging::Size size : {Imaging::Size{0, 3}, Imaging::Size{3, 0}, Imaging::Size{0, 0}}) {
    for (const Arithmetic a : {Arithmetic::Float, Arithmetic::Fixed}) {
      for (const Channels c : {Channels::Colour, Channels::Grey}) {
        const VantorLib::Aperture empty(size, {});
        constexpr std::int32_t kColumns = 5, kRasterHeight = 2, kWindow = 2;
        Picture p(empty, kColumns, kRasterHeight, kWindow, a, c);
        const RowRange held = p.HeldRows();
        for (std::int64_t line = 0; line < kWindow; ++line) {
          for (const std::int32_t column : {-1, 0, kColumns - 1, kColumns, kColumns + 3}) {
            for (const std::int32_t n : {1, 2, 3, 2 * kRasterHeight + 1}) {
              if (c == Channels::Grey) {
                p.Paint(line, column, n, 1.0);
              } else {
                p.Paint(line, column, n, 1.0, 0.5, 0.25);
              }
            }
          }
        }
        EXPECT_EQ(p.HeldRows().First, held.First);
        std::int64_t lit = 0;
        p.Finish(kWindow, RowLayout::Bgrx32,
                 [&](std::int64_t, const std::uint8_t* px, std::size_t n) {
                   lit += std::count_if(px, px + n, [](std::uint8_t b) { return b != 0; });
                 });
        EXPECT_EQ(lit, 0) << size.Width << " x " << size.Height;
      }
    }
  }
}
