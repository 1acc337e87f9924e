// The library's own way into a bitmap's state, which the public header keeps behind a pointer.
#pragma once

#include <VantorLibCpp/imaging/Bitmap.h>

#include <cstdint>

namespace Vantor::detail {

struct BitmapAccess {
  // How many locks that may write the bitmap has had: when it has had more than the library's own
  // conversions took, someone else may have written its pixels.
  static std::uint64_t WriteLocks(const Imaging::Bitmap& bitmap);
};

}  // namespace Vantor::detail
