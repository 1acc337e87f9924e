// The binary interface's layouts: every public class is one private pointer, whatever the library
// keeps behind it, and the plain structs are laid out as hosts built against these headers expect.
// A change here is a change of the binary interface: a new major version (see CHANGELOG.md).
// Checked at compile time; the file has no test cases.
#include <VantorLibCpp/VantorLibCpp.h>

#include <cstddef>
#include <cstdint>

namespace {

// Where a member of `alignment` goes after `end` bytes: the target's rules, not a 64-bit layout's.
constexpr std::size_t Aligned(std::size_t end, std::size_t alignment) {
  return (end + alignment - 1) / alignment * alignment;
}

static_assert(sizeof(Imaging::Bitmap) == sizeof(void*));
static_assert(sizeof(VantorLib::Aperture) == sizeof(void*));
static_assert(sizeof(VantorLibCpp::ApertureStampCpp) == sizeof(void*));
static_assert(sizeof(VantorLibCpp::PixelOutBufferCpp) == sizeof(void*));
static_assert(sizeof(VantorLibCppInt::ApertureStampCppInt) == sizeof(void*));
static_assert(sizeof(VantorLibCppInt::PixelOutBufferCppInt) == sizeof(void*));
static_assert(sizeof(VantorLib::Picture) == sizeof(void*));

static_assert(sizeof(Imaging::Size) == 8 && sizeof(Imaging::Point) == 8);
static_assert(sizeof(Imaging::Rectangle) == 16);
static_assert(offsetof(Imaging::BitmapData, Scan0) == 16);
static_assert(offsetof(Imaging::BitmapData, Generation) ==
              Aligned(16 + sizeof(void*), alignof(std::uint64_t)));
static_assert(sizeof(Imaging::BitmapData) ==
              Aligned(offsetof(Imaging::BitmapData, Generation) + 8, alignof(Imaging::BitmapData)));
static_assert(sizeof(VantorLib::RowRange) == 16);

}  // namespace
