// The internals every path relies on: each instruction-set path against the portable one, bit for
// bit; the kernel-set list and its switches; the linear-index clipping against a per-cell check.
#include "buffer/LinearClip.h"
#include "fixed_renderer/AccumulatorBounds.h"
#include "fixed_renderer/FixedKernels.h"
#include "float_renderer/FloatKernels.h"
#include "support/KernelChoice.h"

#include <VantorLibCpp/version.h>

#include "fixtures/Workloads.h"
#include "oracle/ReferenceRenderer.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using workloads::Between;
using workloads::Unit;

// Case labels 0 to 5 give fixed values that ignore scale: NaN, both infinities, -0.0, 1.0 and the
// smallest denormal. Other draws are spread linearly: with scale 3, a Unit of 0.25 gives 0 and a
// Unit of 0.75 gives 3, so negative and positive values both occur.
double SpecialOrUniform(std::mt19937_64& rng, double scale) {
  switch (Between(rng, 0, 30)) {
    case 0:
      return std::numeric_limits<double>::quiet_NaN();
    case 1:
      return std::numeric_limits<double>::infinity();
    case 2:
      return -std::numeric_limits<double>::infinity();
    case 3:
      return -0.0;
    case 4:
      return 1.0;
    case 5:
      return std::numeric_limits<double>::denorm_min();
    default:
      return (-0.5 + 2.0 * Unit(rng)) * scale;
  }
}

// Bit for bit, except that any NaN equals any NaN: which NaN payload an operation propagates
// depends on operand order, which compilers may commute, and every NaN converts to 0 alike.
inline bool SameValue(double a, double b) {
  // Comparing the bits tells +0 from -0, which == would call equal. The second half lets NaN
  // through, since NaN is the one value unequal to itself.
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (a != a && b != b);
}

// The length check comes first because the loop indexes b by the size of a.
inline bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!SameValue(a[i], b[i])) return false;
  return true;
}

// ChooseKernelSet is given invented names and a runnable list here, so the outcome of each row
// depends neither on this processor nor on the environment.
TEST(KernelChoice, TheSwitchesChooseFromTheList) {
  using Vantor::detail::ChooseKernelSet;
  using Vantor::detail::KernelSwitches;
  // Position is preference: the first runnable set that is not switched off wins, and portable
  // stands last as the one left when the others are gone. The runnable arrays below run parallel
  // to this list.
  constexpr std::string_view names[] = {"wide", "narrow", "portable"};
  constexpr bool all[] = {true, true, true};
  constexpr bool noWide[] = {false, true, true};  // the processor lacks "wide"
  enum class Fails { No, Argument, Runtime };
  struct Case {
    const char* only;
    const char* disable;
    const char* force;
    const bool* runnable;
    std::size_t set;
    Fails fails;
    // On a row that succeeds this text is sought in the warnings; on a row that fails it is sought
    // in the exception's message, so a failing row must not leave it null.
    const char* warned;  // in the warnings, or null for none
  };
  // A few rows traced: " narrow,\twide " ignores blanks and tabs around the names and leaves only
  // index 2. "wid" has to match a whole name, so wide stays on, index 0 is chosen and the word is
  // reported. In rows that throw, the set column is not compared.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, all, 0, Fails::No, nullptr},
      {nullptr, nullptr, nullptr, noWide, 1, Fails::No, nullptr},
      {nullptr, "WIDE", nullptr, all, 1, Fails::No, nullptr},  // any case
      {nullptr, " narrow,\twide ", nullptr, all, 2, Fails::No, nullptr},
      {nullptr, "All", nullptr, all, 2, Fails::No, nullptr},
      {nullptr, "portable", nullptr, all, 0, Fails::No, nullptr},  // never switched off
      {nullptr, "wide,widest", nullptr, all, 1, Fails::No, "\"widest\""},
      {nullptr, "wid", nullptr, all, 0, Fails::No, "\"wid\""},
      {nullptr, nullptr, "1", all, 2, Fails::No, nullptr},
      {nullptr, nullptr, "0", all, 0, Fails::No, nullptr},
      {nullptr, nullptr, "", all, 0, Fails::No, nullptr},
      {"Narrow", "narrow", "1", all, 1, Fails::No, nullptr},  // wins over the others
      {"portable", nullptr, nullptr, all, 2, Fails::No, nullptr},
      {"", "wide", nullptr, all, 1, Fails::No, nullptr},  // empty: not given
      {"widest", nullptr, nullptr, all, 0, Fails::Argument, "\"widest\""},
      {"wide narrow", nullptr, nullptr, all, 0, Fails::Argument, "more than one"},
      {"wide", nullptr, nullptr, noWide, 0, Fails::Runtime, "narrow, portable"},
  };
  for (const Case& c : cases) {
    const KernelSwitches switches{c.only, c.disable, c.force};
    // The 3 is the length of names; a set added to that list needs this count and both runnable
    // arrays extended with it.
    const std::span<const bool> runnable(c.runnable, 3);
    SCOPED_TRACE(std::string("only ") + (c.only ? c.only : "-") + ", disable " +
                 (c.disable ? c.disable : "-") + ", force " + (c.force ? c.force : "-"));
    try {
      const auto choice = ChooseKernelSet(names, runnable, switches);
      // Reached only when nothing was thrown, so a row that expects a refusal fails here.
      EXPECT_EQ(c.fails, Fails::No);
      EXPECT_EQ(choice.set, c.set);
      if (c.warned == nullptr) {
        EXPECT_EQ(choice.warnings, "");
      } else {
        EXPECT_NE(choice.warnings.find(c.warned), std::string::npos) << choice.warnings;
        EXPECT_NE(choice.warnings.find("wide, narrow, portable"), std::string::npos);
        // The first newline has to be the last character, which means a single line that ends in a
        // newline. An empty string would pass this check too (npos equals 0 - 1 in size_t), but
        // the search for the warned text above rules that out.
        EXPECT_EQ(choice.warnings.find('\n'), choice.warnings.size() - 1) << "one line";
      }
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(c.fails, Fails::Argument) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.warned), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("VANTOR_ONLY"), std::string::npos) << e.what();
    } catch (const std::runtime_error& e) {
      // std::invalid_argument derives from std::logic_error and not from std::runtime_error, so
      // the two handlers cannot take each other's exceptions: a malformed switch and a set that
      // cannot run stay distinct.
      EXPECT_EQ(c.fails, Fails::Runtime) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.warned), std::string::npos) << e.what();
    }
  }
}

// What this processor runs, read here apart from the library: the compiler's feature checks for
// each set of the list, and whether this build has it.
bool ProcessorHas(std::string_view set) {
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
  // The compiler needs this call before its feature checks only in code that runs ahead of
  // constructors; repeating it here does no harm.
  __builtin_cpu_init();
  if (set == "avx512") {
    // All four extensions are required together, so a processor with the AVX-512 foundation alone
    // counts as lacking the set.
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
           __builtin_cpu_supports("avx512vl") != 0 && __builtin_cpu_supports("avx512dq") != 0;
  }
  if (set == "avx2") return __builtin_cpu_supports("avx2") != 0;
#endif
  if (set == "portable") return true;
  // ADD_FAILURE records the failure without returning, which a function with a result needs. It
  // makes a kernel set newly added to the library fail here until a feature check is written for
  // it.
  ADD_FAILURE() << "no feature check here for the kernel set " << set;
  return false;
}

bool RunsHere(std::string_view set) {
  using namespace Vantor::detail;
  for (std::size_t index = 0; index < kKernelSetCount; ++index) {
    // The built flag is tested first, so ProcessorHas is not asked about a set that this build
    // lacks. On another architecture the x86 branch is compiled out, and asking about avx2 there
    // would record a failure. A name outside the list falls through to false.
    if (kKernelSetNames[index] == set) return kKernelSetBuilt[index] && ProcessorHas(set);
  }
  return false;
}

// The best set this build and processor run among `sets`, best first.
std::string_view BestOf(std::initializer_list<std::string_view> sets) {
  // Preference comes from the caller's order alone; portable is the answer when none of the given
  // sets runs, without being looked up.
  for (const std::string_view set : sets)
    if (RunsHere(set)) return set;
  return "portable";
}

TEST(KernelChoice, TheLibrarysReadingOfTheProcessorIsItsOwn) {
  using namespace Vantor::detail;
  // Two independent readings are compared: the library's own detection and the compiler's checks
  // behind RunsHere. The other tests here can then use RunsHere for what they expect.
  for (std::size_t set = 0; set < kKernelSetCount; ++set) {
    EXPECT_EQ(KernelSetRunnable(set), RunsHere(kKernelSetNames[set])) << kKernelSetNames[set];
  }
}

// Each setting of the switches and the set it must give on this processor, or the refusal; the
// setting this process runs under (CTest's VANTOR_ONLY=<set>, or none) is also the one chosen.
TEST(KernelChoice, TheEnvironmentIsHonoured) {
  using namespace Vantor::detail;
  const std::string_view best = BestOf({"avx512", "avx2"});
  const std::string_view belowAvx512 = BestOf({"avx2"});
  // An empty name stands for a refusal. Asking for avx2 where it does not run therefore expects an
  // exception and not a fall back to another set.
  const auto onlyIfRuns = [](std::string_view set) { return RunsHere(set) ? set : ""; };
  struct Case {
    const char* only;
    const char* disable;
    const char* force;
    std::string_view expected;  // empty: refused (this build or processor lacks the set)
  };
  // What a row expects can depend on the machine. Disabling avx2 alone gives avx512 where that
  // runs and portable elsewhere; the row with avx2 both demanded and disabled, and portable
  // forced, still expects avx2, because the first switch outranks the other two.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, best},
      {"", nullptr, nullptr, best},
      {"portable", nullptr, nullptr, "portable"},
      {"PORTABLE", "portable", "1", "portable"},
      {"avx2", nullptr, nullptr, onlyIfRuns("avx2")},
      {"avx512", nullptr, nullptr, onlyIfRuns("avx512")},
      {"avx2", "avx2", "1", onlyIfRuns("avx2")},
      {nullptr, "avx512", nullptr, belowAvx512},
      {nullptr, "avx512, avx2", nullptr, "portable"},
      {nullptr, "avx2", nullptr, RunsHere("avx512") ? "avx512" : "portable"},
      {nullptr, "all", nullptr, "portable"},
      {nullptr, "none-such", nullptr, best},
      {nullptr, nullptr, "1", "portable"},
      {nullptr, nullptr, "0", best},
      {nullptr, nullptr, "", best},
  };
  // Filled from the test's own reading of the processor and not from KernelSetRunnable, so an
  // error in the library's detection cannot hide itself in this table.
  bool runnable[kKernelSetCount];
  for (std::size_t set = 0; set < kKernelSetCount; ++set) {
    runnable[set] = RunsHere(kKernelSetNames[set]);
  }
  // An unset variable and an empty one count as different here, although both may lead to the same
  // set. The first comparison also makes sure that b is not null by the time it is compared as
  // text.
  const auto same = [](const char* a, const char* b) {
    return (a == nullptr) == (b == nullptr) && (a == nullptr || std::string_view(a) == b);
  };
  // The real switches of this process, matched against each row below. The rows that differ only
  // test ChooseKernelSet; the one that matches also tests the choice the process has made.
  const KernelSwitches here = KernelSwitches::FromEnvironment();
  bool hereInTable = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("only ") + (c.only ? c.only : "-") + ", disable " +
                 (c.disable ? c.disable : "-") + ", force " + (c.force ? c.force : "-"));
    const KernelSwitches switches{c.only, c.disable, c.force};
    if (c.expected.empty()) {
      EXPECT_THROW(ChooseKernelSet(kKernelSetNames, runnable, switches), std::runtime_error);
    } else {
      EXPECT_EQ(kKernelSetNames[ChooseKernelSet(kKernelSetNames, runnable, switches).set],
                c.expected);
    }
    if (!same(here.only, c.only) || !same(here.disable, c.disable) ||
        !same(here.forcePortable, c.force)) {
      continue;
    }
    hereInTable = true;
    // Fatal on purpose: a refused row has no set name to hold the active choice against, so the
    // comparisons below would mean nothing.
    ASSERT_FALSE(c.expected.empty()) << "the kernel pass would have skipped this binary";
    // Four answers have to agree: the index chosen internally, the name the library reports, and
    // the tables that the floating-point and fixed-point renderers really use.
    EXPECT_EQ(kKernelSetNames[ActiveKernelSet()], c.expected);
    EXPECT_EQ(VantorLibCpp::KernelSet(), c.expected);
    EXPECT_EQ(VantorLibCpp::detail::ActiveFloatKernels().name, c.expected);
    EXPECT_EQ(VantorLibCppInt::detail::ActiveFixedKernels().name, c.expected);
  }
  // Run under some other setting, the process's choice is held to the one rule that needs no
  // table: VANTOR_ONLY, when given, names the set.
  if (!hereInTable && here.only != nullptr && here.only[0] != '\0') {
    // Both names are turned into positions in the list first, so the sets are compared and not the
    // spelling of the variable.
    EXPECT_EQ(FindKernelSet(kKernelSetNames, VantorLibCpp::KernelSet()),
              FindKernelSet(kKernelSetNames, here.only));
  }
  std::printf("kernel set: %s\n", VantorLibCpp::KernelSet());
}

TEST(KernelChoice, EveryRendererHasATableForEveryRunnableSetInTheListsOrder) {
  using namespace Vantor::detail;
  std::vector<std::string_view> runnable;
  for (std::size_t set = 0; set < kKernelSetCount; ++set)
    if (KernelSetRunnable(set)) runnable.push_back(kKernelSetNames[set]);
  // The portable set must be runnable and come last, since the list runs from most to least
  // preferred.
  ASSERT_EQ(runnable.back(), "portable");
  const auto floats = VantorLibCpp::detail::AvailableFloatKernels();
  const auto fixeds = VantorLibCppInt::detail::AvailableFixedKernels();
  // These sizes are asserted and not just expected, because the loop below indexes both lists by
  // the length of runnable.
  ASSERT_EQ(floats.size(), runnable.size());
  ASSERT_EQ(fixeds.size(), runnable.size());
  for (std::size_t k = 0; k < runnable.size(); ++k) {
    EXPECT_EQ(floats[k]->name, runnable[k]);
    EXPECT_EQ(fixeds[k]->name, runnable[k]);
  }
}

// A set of another processor family is never built nor run here, whatever the processor says.
TEST(KernelChoice, OnlySetsOfThisArchitectureAreBuiltAndRun) {
  using namespace Vantor::detail;
  for (std::size_t set = 0; set < kKernelSetCount; ++set) {
    // Sets that belong to this architecture are skipped, as they may or may not be built. For the
    // foreign ones both flags must be false, so that a kernel of another processor family cannot
    // be chosen.
    if (KernelSetOnThisArchitecture(set)) continue;
    EXPECT_FALSE(kKernelSetBuilt[set]) << kKernelSetNames[set] << " on " << kBuildArchitecture;
    EXPECT_FALSE(ProcessorRunsKernelSet(set)) << kKernelSetNames[set];
  }
  EXPECT_TRUE(KernelSetOnThisArchitecture(kPortableSet));
}

// A random block: `rows` rows of `width` cells, `pitch` apart (pitch > width), at an unaligned
// offset, and the weights.
template <class T>
struct Block {
  // Members are initialised in the order they are declared here, and pitch is computed from width,
  // so width must stay ahead of it. The order also fixes which random draw goes to which member.
  std::size_t width, rows, pitch, offset;
  std::vector<T> planes[3], weights;
  // A width of 0 is a valid draw and gives a block that must change nothing. The pitch leaves at
  // least one cell between rows, so a kernel that writes past the end of a row is caught by the
  // comparison.
  Block(std::mt19937_64& rng, const std::function<T()>& fillPlane,
        const std::function<T()>& fillWeight)
      : width(static_cast<std::size_t>(Between(rng, 0, 60))),
        rows(static_cast<std::size_t>(Between(rng, 1, 5))),
        pitch(width + static_cast<std::size_t>(Between(rng, 1, 9))),
        offset(static_cast<std::size_t>(Between(rng, 0, 7))) {
    for (auto& p : planes) {
      // Eight more cells follow the last row to catch writes past the block. With offset 3, two
      // rows and pitch 10 a plane has 3 + 20 + 8 = 31 cells.
      p.resize(offset + rows * pitch + 8);
      for (T& v : p) v = fillPlane();
    }
    // Weights are packed without gaps: row y, column x is at y * width + x, while the same cell of
    // a plane is at offset + y * pitch + x.
    weights.resize(rows * width);
    for (T& v : weights) v = fillWeight();
  }
  template <class Fn, class C>
  std::array<std::vector<T>, 3> Apply(Fn fn, C R, C G, C B) const {
    // The kernel works on copies, so one block can be given to several kernels in turn, and planes
    // still holds the values from before for the literal checks.
    std::array<std::vector<T>, 3> out{planes[0], planes[1], planes[2]};
    fn(out[0].data() + offset, out[1].data() + offset, out[2].data() + offset,
       static_cast<std::ptrdiff_t>(pitch), weights.data(), width, rows, R, G, B);
    return out;
  }
  // The cells from the offset to the end of a plane, gaps and tail included: 28 of the 31 in the
  // example above. The conversion checks use it as their pixel count.
  std::size_t Cells() const { return planes[0].size() - offset; }
};

// Each table's kernels are compared with the portable block kernel, and that one with a plain
// per-cell formula, so an error shared by all the kernels would still show. The list holds the
// portable table as well, which puts its width-specific and one-plane loops to the same test.
TEST(Kernels, EveryFloatPathMatchesThePortableOne) {
  const auto& portable = *VantorLibCpp::detail::FloatKernelsPortable();
  // The fixed seed makes a failing trial repeatable. The generator runs on from table to table, so
  // the tables are tested on different blocks.
  std::mt19937_64 rng(99);
  for (const auto* table : VantorLibCpp::detail::AvailableFloatKernels()) {
    SCOPED_TRACE(table->name);
    for (int trial = 0; trial < 400; ++trial) {
      const Block<double> block(
          rng, [&] { return SpecialOrUniform(rng, 3.0); },
          [&] { return SpecialOrUniform(rng, 1.5); });
      // Colours here may be NaN or infinite; the long-run test further down has to restrict them
      // to finite ones.
      const double R = SpecialOrUniform(rng, 2), G = SpecialOrUniform(rng, 2),
                   B = SpecialOrUniform(rng, 2);
      const auto expected = block.Apply(portable.accumulateBlock, R, G, B);
      const auto actual = block.Apply(table->accumulateBlock, R, G, B);
      // The loop for rows of just this width too (unrolled for whole vectors, as padded rows are).
      const auto forWidth = block.Apply(table->accumulateBlockFor(block.width), R, G, B);
      for (int c = 0; c < 3; ++c) {
        ASSERT_TRUE(SameBits(actual[c], expected[c])) << "trial " << trial;
        ASSERT_TRUE(SameBits(forWidth[c], expected[c])) << "trial " << trial << ", width loop";
      }
      // The portable block is the literal per-cell multiply, then add; cells between rows
      // untouched.
      for (std::size_t at = 0; at < block.planes[0].size(); ++at) {
        // For cells ahead of the offset this unsigned subtraction wraps round to a huge number;
        // the first condition of inside rejects them before the value is used.
        const std::size_t cell = at - block.offset;
        const bool inside = at >= block.offset && cell / block.pitch < block.rows &&
                            cell % block.pitch < block.width;
        // With offset 3, pitch 10, width 6 and three rows, position 25 is cell 22: row 2, column
        // 2, weight 2 * 6 + 2 = 14. Product and sum are rounded separately, so a kernel that fused
        // them into one rounding could differ in the last bit.
        const double want =
            inside ? block.planes[0][at] +
                         block.weights[cell / block.pitch * block.width + cell % block.pitch] * R
                   : block.planes[0][at];
        // Only the red plane is held against the formula; green and blue are covered by the
        // comparison between kernels above.
        ASSERT_TRUE(SameValue(expected[0][at], want)) << expected[0][at] << " vs " << want;
      }

      // Conversion: the literal clamp-and-convert, and the fourth byte of each pixel kept.
      const std::size_t count = block.Cells();
      std::vector<std::uint8_t> literal(4 * count), converted(4 * count);
      for (std::size_t i = 0; i < 4 * count; ++i) {
        // Both buffers start with the same random bytes. The literal loop below does not write
        // byte 3 of a pixel, so a conversion that overwrites it makes the buffers differ.
        literal[i] = converted[i] = static_cast<std::uint8_t>(rng());
      }
      const double* r = block.planes[0].data() + block.offset;
      const double* g = block.planes[1].data() + block.offset;
      const double* b = block.planes[2].data() + block.offset;
      for (std::size_t i = 0; i < count; ++i) {
        // Pixels are stored blue, green, red, while the kernels take their planes as red, green,
        // blue.
        literal[4 * i] = oracle::FloatLimCC(b[i]);
        literal[4 * i + 1] = oracle::FloatLimCC(g[i]);
        literal[4 * i + 2] = oracle::FloatLimCC(r[i]);
      }
      table->convert(converted.data(), r, g, b, count);
      ASSERT_EQ(converted, literal) << "trial " << trial;

      // One plane: what the red plane of three gets, and its bytes one a pixel.
      std::vector<double> one = block.planes[0];
      table->accumulateBlock1(one.data() + block.offset, static_cast<std::ptrdiff_t>(block.pitch),
                              block.weights.data(), block.width, block.rows, R);
      ASSERT_TRUE(SameBits(one, expected[0])) << "trial " << trial;
      std::vector<double> oneForWidth = block.planes[0];
      table->accumulateBlock1For(block.width)(oneForWidth.data() + block.offset,
                                              static_cast<std::ptrdiff_t>(block.pitch),
                                              block.weights.data(), block.width, block.rows, R);
      ASSERT_TRUE(SameBits(oneForWidth, expected[0])) << "trial " << trial << ", width loop";
      // One weight times many values: the literal multiply, then add, cell by cell.
      std::vector<double> scaled = block.planes[0];
      // There are rows * width weights, always fewer than the rows * pitch + 8 cells left in the
      // plane, so the minimum is the number of weights. It keeps the call in bounds should the
      // sizes in Block change.
      const std::size_t values = std::min(block.weights.size(), scaled.size() - block.offset);
      // The roles are swapped here: the block's weights serve as the row of values and R as the
      // single weight. The cells form one unbroken stretch that ignores the pitch, so the gaps
      // between rows are written too.
      table->accumulateScaled1(scaled.data() + block.offset, block.weights.data(), values, R);
      for (std::size_t at = 0; at < scaled.size(); ++at) {
        const bool inside = at >= block.offset && at - block.offset < values;
        const double want = inside ? block.planes[0][at] + R * block.weights[at - block.offset]
                                   : block.planes[0][at];
        ASSERT_TRUE(SameValue(scaled[at], want)) << "trial " << trial << ", cell " << at;
      }
      std::vector<std::uint8_t> grey(count);
      table->convertGrey(grey.data(), r, count);
      // The grey bytes come from the red plane, hence the comparison with byte 2 of each literal
      // pixel.
      for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(grey[i], literal[4 * i + 2]) << i;
    }
  }
}

// A random long run for a run kernel: widths and run lengths past every lane offset and tail,
// rows touching (pitch = apW + n - 1) or apart, at an unaligned offset, cells around the run.
template <class T>
struct RunCase {
  // A run is n footprints of apW columns, each one cell further right than the last, so a row of
  // it covers apW + n - 1 cells: 7 for apW 3 and n 5. The pitch is computed from apW and n, which
  // must therefore be declared before it.
  std::size_t apW, rows, n, pitch, offset;
  std::vector<T> weights;
  std::array<std::vector<T>, 3> planes;
  // Every fourth trial keeps n to 8 at most, so that runs shorter than the footprint is wide turn
  // up often and not just by chance.
  RunCase(std::mt19937_64& rng, int trial, const std::function<T()>& fillPlane,
          const std::function<T()>& fillWeight)
      : apW(static_cast<std::size_t>(Between(rng, 1, 32))),
        rows(static_cast<std::size_t>(Between(rng, 1, 4))),
        n(static_cast<std::size_t>(Between(rng, 1, trial % 4 == 0 ? 8 : 80))),
        pitch(apW + n - 1 + static_cast<std::size_t>(Between(rng, 0, 9))),
        offset(static_cast<std::size_t>(Between(rng, 0, 7))),
        weights(apW * rows) {
    for (T& v : weights) v = fillWeight();
    for (auto& p : planes) {
      p.resize(offset + rows * pitch + 8);
      for (T& v : p) v = fillPlane();
    }
  }
  // The planes after run(r, g, b, pitch, w, apW, rows, n, R, G, B).
  template <class Run, class C>
  std::array<std::vector<T>, 3> Apply(Run run, C R, C G, C B) const {
    auto out = planes;
    run(out[0].data() + offset, out[1].data() + offset, out[2].data() + offset,
        static_cast<std::ptrdiff_t>(pitch), weights.data(), apW, rows, n, R, G, B);
    return out;
  }
  // The planes after the n footprints painted one after another by block(...).
  template <class Block, class C>
  std::array<std::vector<T>, 3> Footprints(Block block, C R, C G, C B) const {
    auto out = planes;
    for (std::size_t k = 0; k < n; ++k) {
      // Moving the start by k places footprint k. For apW 3 and a long enough run, cell 2 of a row
      // takes weight 2 from footprint 0, weight 1 from footprint 1 and weight 0 from footprint 2.
      // The run kernels must add in that order, since rounding and clamping both depend on it.
      block(out[0].data() + offset + k, out[1].data() + offset + k, out[2].data() + offset + k,
            static_cast<std::ptrdiff_t>(pitch), weights.data(), apW, rows, R, G, B);
    }
    return out;
  }
  std::string Describe() const {
    return "apW " + std::to_string(apW) + ", rows " + std::to_string(rows) + ", n " +
           std::to_string(n) + ", pitch " + std::to_string(pitch) + ", offset " +
           std::to_string(offset);
  }
};

// A long run's row-at-a-time kernel of every set against its footprints painted one after another
// by the portable block kernel. The float kernel's contract: a finite colour and no cell holding
// -0 (the library's accumulators never do).
TEST(Kernels, EveryFloatLongRunPathMatchesItsFootprintsOneByOne) {
  const auto& portable = *VantorLibCpp::detail::FloatKernelsPortable();
  std::mt19937_64 rng(97);
  const auto cell = [&] {
    const double v = SpecialOrUniform(rng, 3.0);
    // -0.0 compares equal to 0, so both zeros become +0. NaN compares unequal and passes through,
    // which means cells may still be NaN or infinite.
    return v == 0 ? 0.0 : v;  // never -0
  };
  const auto finite = [&] {
    // Redraws until the value is finite. This applies to the colours only; the weights come
    // straight from SpecialOrUniform and may be NaN or infinite.
    double v = SpecialOrUniform(rng, 2.0);
    while (!std::isfinite(v)) v = SpecialOrUniform(rng, 2.0);
    return v;
  };
  for (int trial = 0; trial < 600; ++trial) {
    const RunCase<double> run(rng, trial, cell, [&] { return SpecialOrUniform(rng, 1.5); });
    const double R = finite(), G = finite(), B = finite();
    // Computed once per trial, as the result does not depend on the table; the sets are then all
    // tested on the same run.
    const auto expected = run.Footprints(portable.accumulateBlock, R, G, B);
    for (const auto* table : VantorLibCpp::detail::AvailableFloatKernels()) {
      const auto actual = run.Apply(table->accumulateRun, R, G, B);
      for (int c = 0; c < 3; ++c) {
        ASSERT_TRUE(SameBits(actual[c], expected[c]))
            << table->name << ", trial " << trial << ": " << run.Describe();
      }
    }
  }
}

// The same for fixed point: plain runs inside the proven range, saturating ones over the whole
// 32-bit range, each addition clamped in order.
TEST(Kernels, EveryFixedLongRunPathMatchesItsFootprintsOneByOne) {
  using VantorLibCppInt::detail::FixedKernels;
  const auto& portable = *VantorLibCppInt::detail::FixedKernelsPortable();
  std::mt19937_64 rng(96);
  const auto random32 = [&](std::int64_t magnitude) {
    return static_cast<std::int32_t>(Between(rng, -magnitude, magnitude));
  };
  for (int trial = 0; trial < 600; ++trial) {
    const bool plain = trial % 2 == 0;
    // 32 additions of at most 2^14 on cells of at most 2^30 stay inside 32 bits.
    const std::int64_t accRange = plain ? 1 << 30 : INT32_MAX;
    // The bounds follow from the footprint: at most 32 columns means at most 32 additions to a
    // cell, and 32 * 2^14 = 2^19. Added to 2^30 that stays below 2^31, so plain kernels need no
    // clamp. A wider aperture in RunCase would need this sum done again.
    const std::int64_t factorRange = plain ? 1 << 7 : INT32_MAX;
    const RunCase<std::int32_t> run(
        rng, trial, [&] { return random32(accRange); }, [&] { return random32(factorRange); });
    const std::int32_t iR = random32(factorRange), iG = random32(factorRange),
                       iB = random32(factorRange);
    const auto expected = run.Footprints(
        plain ? portable.accumulateBlockPlain : portable.accumulateBlockSaturating, iR, iG, iB);
    for (const auto* table : VantorLibCppInt::detail::AvailableFixedKernels()) {
      const auto actual =
          run.Apply(plain ? table->accumulateRunPlain : table->accumulateRunSaturating, iR, iG, iB);
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(actual[c], expected[c]) << table->name << (plain ? " plain" : " saturating")
                                          << ", trial " << trial << ": " << run.Describe();
      }
    }
  }
}

TEST(Kernels, EveryFixedPathMatchesThePortableOne) {
  using VantorLibCppInt::detail::FixedKernels;
  const auto& portable = *VantorLibCppInt::detail::FixedKernelsPortable();
  std::mt19937_64 rng(98);
  const auto random32 = [&](std::int64_t magnitude) {
    return static_cast<std::int32_t>(Between(rng, -magnitude, magnitude));
  };
  for (const auto* table : VantorLibCppInt::detail::AvailableFixedKernels()) {
    SCOPED_TRACE(table->name);
    for (int trial = 0; trial < 400; ++trial) {
      const bool plain = trial % 2 == 0;
      // Plain calls stay inside the proven range; saturating ones use the whole 32-bit range.
      const std::int64_t accRange = plain ? 1 << 30 : INT32_MAX;
      const std::int64_t factorRange = plain ? 1 << 7 : INT32_MAX;
      const Block<std::int32_t> block(
          rng, [&] { return random32(accRange); }, [&] { return random32(factorRange); });
      const std::int32_t iR = random32(factorRange), iG = random32(factorRange),
                         iB = random32(factorRange);
      // Choosing the kernel as a member pointer makes the portable table and the tested one run
      // the same variant.
      const auto run =
          plain ? &FixedKernels::accumulateBlockPlain : &FixedKernels::accumulateBlockSaturating;
      const auto expected = block.Apply(portable.*run, iR, iG, iB);
      const auto actual = block.Apply(table->*run, iR, iG, iB);
      for (int c = 0; c < 3; ++c) ASSERT_EQ(actual[c], expected[c]) << "trial " << trial;
      if (plain) {  // the loop for rows of just this width too
        const auto forWidth = block.Apply(table->accumulateBlockPlainFor(block.width), iR, iG, iB);
        for (int c = 0; c < 3; ++c) ASSERT_EQ(forWidth[c], expected[c]) << "trial " << trial;
      }
      for (std::size_t y = 0; y < block.rows; ++y) {  // the literal clamp(acc + w x c)
        for (std::size_t i = 0; i < block.width; ++i) {
          const std::size_t at = block.offset + y * block.pitch + i;
          // The product is taken in 64 bits because two factors near INT32_MAX give almost 2^62.
          // On plain trials the sum stays in range and the clamp does nothing, so one formula
          // serves both variants.
          ASSERT_EQ(expected[0][at],
                    oracle::SaturatingAdd(block.planes[0][at],
                                          std::int64_t{block.weights[y * block.width + i]} * iR));
        }
      }

      const std::size_t count = block.Cells();
      std::vector<std::uint8_t> literal(4 * count), converted(4 * count);
      for (std::size_t i = 0; i < 4 * count; ++i) {
        literal[i] = converted[i] = static_cast<std::uint8_t>(rng());
      }
      const std::int32_t* r = block.planes[0].data() + block.offset;
      const std::int32_t* g = block.planes[1].data() + block.offset;
      const std::int32_t* b = block.planes[2].data() + block.offset;
      for (std::size_t i = 0; i < count; ++i) {
        literal[4 * i] = oracle::FixedLimCC(b[i]);
        literal[4 * i + 1] = oracle::FixedLimCC(g[i]);
        literal[4 * i + 2] = oracle::FixedLimCC(r[i]);
      }
      table->convert(converted.data(), r, g, b, count);
      ASSERT_EQ(converted, literal) << "trial " << trial;

      // One plane: what the red plane of three gets, and its bytes one a pixel.
      std::vector<std::int32_t> one = block.planes[0];
      (table->*(plain ? &FixedKernels::accumulateBlockPlain1
                      : &FixedKernels::accumulateBlockSaturating1))(
          one.data() + block.offset, static_cast<std::ptrdiff_t>(block.pitch), block.weights.data(),
          block.width, block.rows, iR);
      // The plain and saturating one-plane kernels have to give exactly the red plane of the
      // three-plane result, gaps and tail included.
      ASSERT_EQ(one, expected[0]) << "trial " << trial;
      if (plain) {
        std::vector<std::int32_t> oneForWidth = block.planes[0];
        table->accumulateBlockPlain1For(block.width)(
            oneForWidth.data() + block.offset, static_cast<std::ptrdiff_t>(block.pitch),
            block.weights.data(), block.width, block.rows, iR);
        ASSERT_EQ(oneForWidth, expected[0]) << "trial " << trial << ", width loop";
      }
      std::vector<std::uint8_t> grey(count);
      table->convertGrey(grey.data(), r, count);
      for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(grey[i], literal[4 * i + 2]) << i;

      // One weight times many values: the literal clamp(acc + w x v), cell by cell.
      std::vector<std::int32_t> scaled = block.planes[0];
      const std::size_t values = std::min(block.weights.size(), scaled.size() - block.offset);
      (table->*(plain ? &FixedKernels::accumulateScaledPlain1
                      : &FixedKernels::accumulateScaledSaturating1))(
          scaled.data() + block.offset, block.weights.data(), values, iR);
      for (std::size_t at = 0; at < scaled.size(); ++at) {
        const bool inside = at >= block.offset && at - block.offset < values;
        const std::int32_t want =
            inside ? oracle::SaturatingAdd(block.planes[0][at],
                                           std::int64_t{block.weights[at - block.offset]} * iR)
                   : block.planes[0][at];
        ASSERT_EQ(scaled[at], want) << "trial " << trial << ", cell " << at;
      }
      // A footprint row of a line: each cell sums the footprint's columns from the right, the
      // literal clamp after each addition.
      const std::size_t apW = std::max<std::size_t>(1, block.width % 29);
      // Cell i reads spots i to i + apW - 1, so the spots must reach apW - 1 entries past the last
      // cell written.
      std::vector<std::int32_t> spots(block.Cells() + apW), weights(apW);
      for (std::int32_t& v : spots) v = random32(factorRange);
      for (std::int32_t& v : weights) v = random32(factorRange);
      std::vector<std::int32_t> line = block.planes[0];
      // The last three cells of the plane are left out of the call and must come back unchanged,
      // which catches a kernel that rounds its length up to whole vectors. A plane has at least 9
      // cells from the offset on, so this cannot go below zero.
      const std::size_t cells = block.Cells() - 3;
      (table->*(plain ? &FixedKernels::accumulateLinePlain1
                      : &FixedKernels::accumulateLineSaturating1))(
          line.data() + block.offset, spots.data(), cells, weights.data(), apW);
      for (std::size_t at = 0; at < line.size(); ++at) {
        std::int32_t want = block.planes[0][at];
        if (at >= block.offset && at - block.offset < cells) {
          const std::size_t i = at - block.offset;
          for (std::size_t x = apW; x-- > 0;) {
            // With apW 3, weight 2 meets spot i, weight 1 spot i + 1 and weight 0 spot i + 2. The
            // order counts when clamping: from the maximum, +5 then -5 ends 5 below it, while -5
            // then +5 ends at the maximum.
            want = oracle::SaturatingAdd(want, std::int64_t{weights[x]} * spots[i + apW - 1 - x]);
          }
        }
        ASSERT_EQ(line[at], want) << "trial " << trial << ", cell " << at;
      }
    }
  }
}

// Clipping goes by linear index and not by column: a shape that runs off the right of a row
// continues at the start of the next. Shapes here may be wider than the pitch, and the raster may
// have no cells at all.
TEST(LinearClip, KeepsExactlyTheCellsAPerCellCheckKeeps) {
  std::mt19937_64 rng(5);
  for (int trial = 0; trial < 3000; ++trial) {
    const Vantor::detail::LinearRaster raster{Between(rng, 1, 9), Between(rng, 0, 60)};
    const std::int64_t sw = Between(rng, 0, 14), sh = Between(rng, 0, 6);
    // Every tenth trial starts as far out as 2^62, where nearly every shape misses the raster. The
    // clipping arithmetic must give the right answer there without overflowing.
    const std::int64_t base = trial % 10 == 0
                                  ? Between(rng, -(std::int64_t{1} << 62), std::int64_t{1} << 62)
                                  : Between(rng, -80, 80);
    std::vector<std::int64_t> expected, actual;
    for (std::int64_t y = 0; y < sh; ++y)
      for (std::int64_t x = 0; x < sw; ++x) {
        const std::int64_t idx = base + x + y * raster.pitch;
        // Index, row and column are packed into one number: index 42, row 3, column 7 becomes
        // 42307. It is unambiguous because columns stay below 100 and rows below 10; larger shapes
        // would need wider factors.
        if (idx >= 0 && idx < raster.count) expected.push_back(idx * 1000 + y * 100 + x);
      }
    Vantor::detail::ForEachClippedBlock(
        raster, base, sw, sh,
        [&](std::int64_t dst, std::int64_t y, std::int64_t x0, std::int64_t n, std::int64_t rows) {
          // An assertion in this lambda leaves only the lambda, not the test. Blocks without cells
          // must not be handed over at all, so callers need no check for them.
          ASSERT_GT(n, 0);
          ASSERT_GT(rows, 0);
          // A single row may be longer than the pitch, since it is one unbroken stretch of
          // indices. With several rows that would make a block visit the same cell twice.
          if (rows > 1) {
            ASSERT_LE(n, raster.pitch) << "rows of a block must not overlap";
          }
          for (std::int64_t k = 0; k < rows; ++k)
            for (std::int64_t i = 0; i < n; ++i)
              actual.push_back((dst + k * raster.pitch + i) * 1000 + (y + k) * 100 + x0 + i);
        });
    // Comparing the lists in order also catches a cell visited twice, and blocks handed over out
    // of row order.
    ASSERT_EQ(actual, expected) << "trial " << trial;

    const auto span = Vantor::detail::ClippedSpan(raster, base, sw, sh);
    for (const std::int64_t code : expected) {
      // The span includes first and excludes last. Only its covering of every kept cell is
      // checked, not that it is as narrow as it could be.
      ASSERT_GE(code / 1000, span.first);
      ASSERT_LT(code / 1000, span.last);
    }
    // A run of n copies: the copies outside the clipped range touch nothing.
    const std::int64_t n = Between(rng, 0, 30);
    const auto copies = Vantor::detail::ClippedCopies(raster, base, n, sw, sh);
    for (std::int64_t k = 0; k < n; ++k) {
      // Copies inside the range are passed over, as they are allowed to touch nothing. Those
      // outside it must not yield a single block, so the callback fails as soon as it is called.
      if (k >= copies.kBegin && k < copies.kEnd) continue;
      Vantor::detail::ForEachClippedBlock(raster, base + k, sw, sh, [&](auto...) {
        FAIL() << "copy " << k << " of trial " << trial << " was skipped but touches the buffer";
      });
    }
  }
}

}  // namespace
