/// \file
/// The imaging layer's picture: a 32-bit-per-pixel image with a lock protocol.
#pragma once

#include <VantorLibCpp/export.h>
#include <VantorLibCpp/imaging/Geometry.h>

#include <cstdint>
#include <memory>

namespace Vantor::detail {
struct BitmapAccess;  // the library's own view of a bitmap's lock history
}  // namespace Vantor::detail

namespace Imaging {

/// Pixel formats. The library writes and reads only this one.
enum class PixelFormat : std::int32_t {
  /// 4 bytes a pixel: blue, green, red, then one byte the format ignores.
  Format32bppRgb = 0x22009,
};

/// What a lock may do with the pixels.
enum class ImageLockMode : std::int32_t {
  ReadOnly = 1,   ///< read only
  WriteOnly = 2,  ///< write only
  ReadWrite = 3   ///< read and write
};

/// What LockBits hands out, and UnlockBits takes back.
///
/// A plain aggregate whose layout is part of the binary interface: a member is added only at the
/// end, and only in a major release.
struct BitmapData {
  std::int32_t Width = 0;   ///< columns locked
  std::int32_t Height = 0;  ///< rows locked
  std::int32_t Stride = 0;  ///< bytes from one row to the next
  Imaging::PixelFormat PixelFormat = Imaging::PixelFormat::Format32bppRgb;  ///< the pixels' format
  void* Scan0 = nullptr;  ///< the locked rectangle's top-left pixel; valid until UnlockBits
  /// Which lock handed the data out: every LockBits of a bitmap numbers its lock anew (from 1), so
  /// UnlockBits tells the current lock's data from a copy kept of an earlier one. 0 in data no lock
  /// handed out.
  std::uint64_t Generation = 0;
};

/// A Width * Height image in Format32bppRgb, rows top to bottom and tightly packed
/// (Stride = Width * 4). A new bitmap is all zero bytes.
///
/// Pixels are reached through LockBits/UnlockBits; one lock at a time. Dispose() frees the pixels;
/// every other member except IsDisposed() then throws std::logic_error. Disposing a locked bitmap
/// defers the freeing until the lock ends: the holder's Scan0 stays valid, and UnlockBits, still
/// accepted, frees the pixels. That holds while the bitmap object itself lives: a lock does not
/// keep it alive, and destroying it frees the pixels at once. A holder of a buffer's Image() keeps
/// the bitmap alive by keeping the std::shared_ptr, not a raw pointer to it.
///
/// Not copyable: the pixel output buffers hand theirs out as a std::shared_ptr. Not thread-safe.
/// Its state lies behind one private pointer, so its size never changes with the library.
class VANTORLIBCPP_EXPORT Bitmap {
 public:
  /// A bitmap of all zero bytes. Costs an allocation of width * height * 4 bytes (and a small one
  /// for its state).
  /// Throws std::invalid_argument for an extent <= 0 or an unknown format, std::bad_alloc when the
  /// pixels cannot be allocated, pass Imaging::kMaxObjectBytes, or a row would not fit a 32-bit
  /// stride.
  Bitmap(std::int32_t width, std::int32_t height, Imaging::PixelFormat format);
  Bitmap(const Bitmap&) = delete;             ///< Not copyable.
  Bitmap& operator=(const Bitmap&) = delete;  ///< Not copyable.
  /// Frees the pixels (a lock still held is the holder's mistake: its Scan0 dangles).
  ~Bitmap();

  /// Columns. std::logic_error once disposed.
  std::int32_t Width() const;
  /// Rows. std::logic_error once disposed.
  std::int32_t Height() const;
  /// Always Format32bppRgb. std::logic_error once disposed.
  Imaging::PixelFormat PixelFormat() const;

  /// Locks `rect` for reading or writing its pixels, until UnlockBits.
  ///
  /// `rect` must be non-empty and lie inside the bitmap (std::invalid_argument otherwise, as for an
  /// unknown mode or format); std::logic_error when already locked or disposed. The data's Scan0
  /// points at the rectangle's top-left pixel, its Stride is the bitmap's, its Generation numbers
  /// this lock. Costs nothing but the checks.
  BitmapData LockBits(const Rectangle& rect, ImageLockMode mode, Imaging::PixelFormat format);
  /// Ends the lock and clears data.Scan0. `data` must be what the current LockBits handed out (its
  /// Scan0, extent, stride, format and Generation: a copy kept of an earlier lock's data is
  /// refused even where the rectangle is the same); std::logic_error, and the lock stays, for any
  /// other data or when the bitmap is not locked.
  void UnlockBits(BitmapData& data);

  /// Frees the pixels, or, while locked, marks the bitmap disposed and frees them when the lock
  /// ends. Safe to repeat.
  void Dispose();
  /// True once Dispose() has been called.
  bool IsDisposed() const;

 private:
  friend struct Vantor::detail::BitmapAccess;
  struct State;

  std::unique_ptr<State> state_;  // never null
};

}  // namespace Imaging
