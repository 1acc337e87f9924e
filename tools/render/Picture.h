// A picture in the host: red, green, blue on the 0-to-1 scale, row-major.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace render {

// An allocator that leaves new elements uninitialised, so that a picture's pages are touched only
// as its rows are written: a reader refusing damaged data half-way has not paid for the rest.
template <class T>
struct LeaveUnset : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = LeaveUnset<U>;
  };
  LeaveUnset() = default;
  template <class U>
  LeaveUnset(const LeaveUnset<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

struct Picture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<float, LeaveUnset<float>> rgb;  // 3 a pixel

  static constexpr std::size_t kBytesAPixel = 3 * sizeof(float);

  Picture() = default;
  // Every value 0.
  Picture(std::int32_t w, std::int32_t h) : Picture(Unset(w, h)) {
    std::fill(rgb.begin(), rgb.end(), 0.0f);
  }
  // Values unset: for a writer that fills every pixel.
  static Picture Unset(std::int32_t w, std::int32_t h) {
    Picture p;
    p.width = w;
    p.height = h;
    p.rgb.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    return p;
  }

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
