// Allocation failure through the C interface: with the k-th allocation failing, for every k that
// vantor_picture_new (and the aperture constructors) make, the call returns VANTOR_E_NO_MEMORY,
// hands out NULL, says so in its message and leaves nothing allocated.
//
// The allocation functions are replaced by the counting allocator of fixtures/ (this binary links
// libvantor, the C++ allocation-failure test the C++ library: each includes it once).
#include <vantor.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "fixtures/CountingAllocator.h"

namespace {

// Calls `make(&object)` with the k-th allocation failing, for k = 1, 2, ... until it succeeds;
// every failure must be VANTOR_E_NO_MEMORY with NULL handed out, a message, and nothing left
// allocated. Frees the object made at last with `release`; returns the allocations it took.
template <class T, class Make, class Release>
long EveryFailurePoint(Make make, Release release) {
  for (long k = 1; k < 100000; ++k) {
    T* object = reinterpret_cast<T*>(&gLog);  // anything but NULL
    gLog = AllocationLog{true, k, 0, 0, 0};
    const int status = make(&object);
    gLog.armed = false;
    if (status == VANTOR_OK) {
      EXPECT_NE(object, nullptr);
      gLog.armed = true;  // count the frees too
      release(object);
      gLog.armed = false;
      EXPECT_EQ(gLog.live, 0) << "the object made at last leaks " << gLog.live << " blocks";
      return gLog.count;
    }
    EXPECT_EQ(status, VANTOR_E_NO_MEMORY) << "allocation " << k << ": " << vantor_last_error();
    EXPECT_EQ(object, nullptr) << "allocation " << k;
    EXPECT_EQ(gLog.live, 0) << "allocation " << k << " failing leaked " << gLog.live << " blocks";
    EXPECT_NE(std::string(vantor_last_error()).find("out of memory"), std::string::npos)
        << vantor_last_error();
    if (status != VANTOR_E_NO_MEMORY) return -1;
  }
  ADD_FAILURE() << "never succeeded";
  return -1;
}

struct Spot {
  Spot() { EXPECT_EQ(vantor_aperture_gaussian(1.0, &aperture), VANTOR_OK); }
  ~Spot() { vantor_aperture_free(aperture); }
  vantor_aperture* aperture = nullptr;
};

TEST(CAllocationFailure, EveryFailingAllocationOfAPictureGivesNoMemoryAndLeaksNothing) {
  const Spot spot;
  for (const vantor_arithmetic arithmetic : {VANTOR_FLOAT, VANTOR_FIXED}) {
    for (const vantor_channels channels : {VANTOR_COLOUR, VANTOR_GREY}) {
      const long allocations = EveryFailurePoint<vantor_picture>(
          [&](vantor_picture** out) {
            return vantor_picture_new(spot.aperture, 16, 3, 4, arithmetic, channels, out);
          },
          vantor_picture_free);
      EXPECT_GT(allocations, 2) << "the handle, the picture and its window";
    }
  }
}

TEST(CAllocationFailure, EveryFailingAllocationOfAnApertureGivesNoMemoryAndLeaksNothing) {
  const double weights[] = {1, 2, 3, 4, 5, 6};
  EXPECT_GE(EveryFailurePoint<vantor_aperture>(
                [&](vantor_aperture** out) { return vantor_aperture_new(3, 2, weights, out); },
                vantor_aperture_free),
            2);
  EXPECT_GE(EveryFailurePoint<vantor_aperture>(
                [](vantor_aperture** out) { return vantor_aperture_gaussian(2.0, out); },
                vantor_aperture_free),
            2);
  EXPECT_GE(EveryFailurePoint<vantor_aperture>(
                [](vantor_aperture** out) { return vantor_aperture_disk(2.0, out); },
                vantor_aperture_free),
            2);
  EXPECT_GE(EveryFailurePoint<vantor_aperture>(
                [](vantor_aperture** out) { return vantor_aperture_box(4, 4, out); },
                vantor_aperture_free),
            2);
}

// Painting and finishing may allocate too (a long run's scratch row, the sink's adapter): a
// failure there is VANTOR_E_NO_MEMORY and the picture goes on afterwards.
TEST(CAllocationFailure, AFailedCallLeavesAPictureThatGoesOn) {
  const Spot spot;
  vantor_picture* picture = nullptr;
  ASSERT_EQ(vantor_picture_new(spot.aperture, 16, 1, 4, VANTOR_FIXED, VANTOR_COLOUR, &picture),
            VANTOR_OK);
  for (long k = 1; k <= 4; ++k) {
    gLog = AllocationLog{true, k, 0, 0, 0};
    const int status = vantor_picture_paint(picture, 0, 0, 9, 1, 1, 1);
    gLog.armed = false;
    EXPECT_TRUE(status == VANTOR_OK || status == VANTOR_E_NO_MEMORY) << vantor_last_error();
  }
  int rows = 0;
  const auto count = [](void* user, std::int64_t, const std::uint8_t*, std::size_t) {
    ++*static_cast<int*>(user);
    return 0;
  };
  EXPECT_EQ(vantor_picture_finish(picture, 2, VANTOR_BGRX32, count, &rows), VANTOR_OK)
      << vantor_last_error();
  EXPECT_EQ(rows, 2);
  vantor_picture_free(picture);
}

}  // namespace
