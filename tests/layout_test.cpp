// The binary interface's layouts: every public class is one private pointer, whatever the library
// keeps behind it, and the plain structs are laid out as hosts built against these headers expect.
// A change here is a change of the binary interface: a new major version (see CHANGELOG.md).
// Checked at compile time; the file has no test cases.
#include <VantorLibCpp/VantorLibCpp.h>

#include <cstddef>

namespace {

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
static_assert(offsetof(Imaging::BitmapData, Generation) == 16 + sizeof(void*));
static_assert(sizeof(VantorLib::RowRange) == 16);

}  // namespace
