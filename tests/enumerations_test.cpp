// The enumerators tests and fuzzers generate are the library's own: its tables list every one
// of them, in order, and say the same of each, so a new one is generated once it is in both.
#include "picture/Enumerations.h"
#include "fixtures/Enumerators.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {

namespace detail = VantorLib::detail;

TEST(Enumerations, TheGeneratorsListEveryEnumeratorOfTheTables) {
  ASSERT_EQ(std::size(enumerators::kRowLayouts), std::size(detail::kRowLayouts));
  for (std::size_t i = 0; i < std::size(detail::kRowLayouts); ++i) {
    EXPECT_EQ(enumerators::kRowLayouts[i].value, detail::kRowLayouts[i].value) << i;
    EXPECT_EQ(enumerators::kRowLayouts[i].greyOnly, detail::kRowLayouts[i].grey) << i;
  }
  ASSERT_EQ(std::size(enumerators::kArithmetics), std::size(detail::kArithmetics));
  for (std::size_t i = 0; i < std::size(detail::kArithmetics); ++i) {
    EXPECT_EQ(enumerators::kArithmetics[i], detail::kArithmetics[i].value) << i;
  }
  ASSERT_EQ(std::size(enumerators::kChannels), std::size(detail::kChannelKinds));
  for (std::size_t i = 0; i < std::size(detail::kChannelKinds); ++i) {
    EXPECT_EQ(enumerators::kChannels[i], detail::kChannelKinds[i].value) << i;
  }
}

}  // namespace
