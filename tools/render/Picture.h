// A picture in the host: red, green, blue on the 0-to-1 scale, row-major.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace render {

struct Picture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<float> rgb;  // 3 a pixel

  Picture() = default;
  Picture(std::int32_t w, std::int32_t h)
      : width(w),
        height(h),
        rgb(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3, 0.0f) {}

  float* At(std::int32_t x, std::int32_t y) {
    return rgb.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(x)) *
                            3;
  }
  const float* At(std::int32_t x, std::int32_t y) const {
    return const_cast<Picture*>(this)->At(x, y);
  }
};

// A colour on the 0-to-1 scale: red, green, blue.
struct Colour {
  double rgb[3] = {0.0, 0.0, 0.0};
};

// A problem with what the user gave: reported as one line, exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace render
