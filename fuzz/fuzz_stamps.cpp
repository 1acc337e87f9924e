// Fuzz target: both stamp variants for any aperture and any repetition count, against the oracle;
// a count that cannot be allocated must be refused with std::bad_alloc before anything large is.
#include "FuzzInput.h"
#include "oracle/ReferenceRenderer.h"

#include <bit>
#include <new>
#include <utility>

namespace {

// Builds stamps from a fuzzed aperture and repetition count and compares them with the oracle's
// cells, or demands a std::bad_alloc naming the count where the size passes the limits. The entry
// point works out the size first, in 64 bits, and tells Check which outcome to expect. Check
// empties the aperture to show that the stamp keeps its own weights, and puts them back at the end
// because the next Check and its expected stamp need them.
template <class Stamp, class Expected>
void Check(std::int32_t repetitions, VantorLib::Aperture& aperture, const Expected& expected,
           bool allocatable) {
  if (!allocatable) {
    bool refused = false;
    try {
      Stamp stamp(repetitions, aperture);
    } catch (const std::bad_alloc& e) {
      refused = std::string(e.what()).find(std::to_string(repetitions)) != std::string::npos;
    }
    FUZZ_CHECK(refused, "%d repetitions not refused with their value", repetitions);
    return;
  }
  Stamp stamp(repetitions, aperture);
  // The stamp keeps what it was built from: the aperture moved away (left empty) changes nothing.
  VantorLib::Aperture taken(std::move(aperture));
  FUZZ_CHECK(aperture.Size() == (Imaging::Size{0, 0}), "a moved-from aperture");
  FUZZ_CHECK(stamp.Size() == expected.size, "extent");
  FUZZ_CHECK(stamp.Repetitions() == repetitions, "repetitions");
  const std::size_t cells = expected.pixels.size();
  for (std::size_t i = 0; i < cells; ++i) {
    const auto a = stamp.Pixels()[i];
    const auto b = expected.pixels[i];
    if constexpr (std::is_same_v<decltype(a), const double>) {
      // Compares bits, so 0.0 and -0.0 count as different; two values that are not numbers match
      // whatever their bits.
      FUZZ_CHECK(
          std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (a != a && b != b),
          "cell %zu: %g vs %g", i, a, b);
    } else {
      FUZZ_CHECK(a == b, "cell %zu: %d vs %d", i, a, b);
    }
  }
  stamp.Dispose();
  FUZZ_CHECK(stamp.Pixels() == nullptr, "Pixels after Dispose");
  aperture = std::move(taken);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const auto apW = static_cast<std::int32_t>(in.Back(1) % 17);
  const auto apH = static_cast<std::int32_t>(in.Back(1) % 17);
  std::int32_t repetitions = static_cast<std::int32_t>(static_cast<std::uint32_t>(in.Back(4)));
  VantorLib::Aperture aperture = fuzz::TakeAperture(in, apW, apH);

  const std::int64_t width = std::int64_t{apW} + repetitions;
  const std::int64_t cells = width * apH;
  // Cells must be known not to be negative before the cast to unsigned. An apW of 3, apH of 2 and
  // -10 repetitions give width -7 and cells -14, a refusal; with apH 0 the cells are 0 and the
  // stamp must be built.
  const bool fits = width >= INT32_MIN && width <= INT32_MAX && cells >= 0 &&
                    static_cast<std::uint64_t>(cells) * 8 <= Imaging::kMaxObjectBytes;
  if (fits && cells > (1 << 16)) {
    // Leaves at most 63 repetitions, so 100000 becomes 32.
    repetitions %= 64;  // allocatable but too big for a fast case: keep it small
  } else if (!fits) {
    Check<VantorLibCpp::ApertureStampCpp>(repetitions, aperture, oracle::FloatStamp{}, false);
    // A fixed-point cell takes 4 bytes, not 8, so a size refused for doubles may fit here; such a
    // stamp is not built at all.
    if (cells < 0 || static_cast<std::uint64_t>(cells) * 4 > Imaging::kMaxObjectBytes ||
        width > INT32_MAX || width < INT32_MIN) {
      Check<VantorLibCppInt::ApertureStampCppInt>(repetitions, aperture, oracle::FixedStamp{},
                                                  false);
    }
    return 0;
  }
  Check<VantorLibCpp::ApertureStampCpp>(repetitions, aperture,
                                        oracle::BuildFloatStamp(repetitions, aperture), true);
  Check<VantorLibCppInt::ApertureStampCppInt>(repetitions, aperture,
                                              oracle::BuildFixedStamp(repetitions, aperture), true);
  return 0;
}
