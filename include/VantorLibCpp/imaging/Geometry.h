/// \file
/// Plain value types of the imaging layer: extents, points and rectangles in pixels. Their layout
/// is part of the binary interface: it changes only in a major release.
#pragma once

#include <cstdint>

/// The imaging layer: value types, the 32-bit picture and its lock protocol.
namespace Imaging {

/// An extent in pixels. A plain aggregate; Size{} is 0 x 0.
struct Size {
  std::int32_t Width = 0;   ///< columns
  std::int32_t Height = 0;  ///< rows

  /// Equal when both extents are.
  friend bool operator==(const Size& a, const Size& b) {
    return a.Width == b.Width && a.Height == b.Height;
  }
  /// Unequal when either extent is.
  friend bool operator!=(const Size& a, const Size& b) { return !(a == b); }
};

/// A place in pixels: column X, row Y. Point{} is the empty point, the origin.
struct Point {
  std::int32_t X = 0;  ///< column
  std::int32_t Y = 0;  ///< row

  /// Equal when both coordinates are.
  friend bool operator==(const Point& a, const Point& b) { return a.X == b.X && a.Y == b.Y; }
  /// Unequal when either coordinate is.
  friend bool operator!=(const Point& a, const Point& b) { return !(a == b); }
};

/// A rectangle of pixels: its top-left corner and its extent.
struct Rectangle {
  std::int32_t X = 0;       ///< left column
  std::int32_t Y = 0;       ///< top row
  std::int32_t Width = 0;   ///< columns
  std::int32_t Height = 0;  ///< rows

  /// The empty rectangle at the origin.
  Rectangle() = default;
  /// The rectangle of `size` with its top-left corner at `location`.
  Rectangle(Point location, Size size)
      : X(location.X), Y(location.Y), Width(size.Width), Height(size.Height) {}

  /// Equal when corner and extent are.
  friend bool operator==(const Rectangle& a, const Rectangle& b) {
    return a.X == b.X && a.Y == b.Y && a.Width == b.Width && a.Height == b.Height;
  }
  /// Unequal when corner or extent is.
  friend bool operator!=(const Rectangle& a, const Rectangle& b) { return !(a == b); }
};

}  // namespace Imaging
