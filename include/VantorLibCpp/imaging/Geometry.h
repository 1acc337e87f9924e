// Plain value types of the imaging layer: extents, points and rectangles in pixels.
#pragma once

#include <cstdint>

namespace Imaging {

struct Size {
  std::int32_t Width = 0;
  std::int32_t Height = 0;

  friend bool operator==(const Size&, const Size&) = default;
};

// Point{} is the empty point, the origin.
struct Point {
  std::int32_t X = 0;
  std::int32_t Y = 0;

  friend bool operator==(const Point&, const Point&) = default;
};

struct Rectangle {
  std::int32_t X = 0, Y = 0, Width = 0, Height = 0;

  Rectangle() = default;
  Rectangle(Point location, Size size)
      : X(location.X), Y(location.Y), Width(size.Width), Height(size.Height) {}

  friend bool operator==(const Rectangle&, const Rectangle&) = default;
};

}  // namespace Imaging
