/// \file
/// PNG files written row by row, of a length known only when the last row has arrived.
#pragma once

#include <VantorLibCpp/export.h>
#include <VantorLibCpp/picture/Picture.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace VantorLib {

namespace detail {
struct PngWriterAccess;  // the internal tests' way in
struct PngFile;          // the writer's state
}  // namespace detail

/// A PNG file written a row at a time, whose height is written when it is closed: a host saves a
/// picture of any length, a partial pass included, without holding it or knowing its length.
///
/// The file is written to a temporary beside `path` (created exclusively, under a name of its own
/// that starts with a dot), and Close() writes the height and the end, flushes the file to disk
/// and renames it onto `path`. A writer destroyed without Close(), or whose Close() failed,
/// removes its temporary: `path` is then untouched, and nothing is left in the folder. A process
/// that is killed leaves its temporary behind.
///
/// Grey8 rows make an 8-bit grey PNG; Rgb24 and Bgrx32 rows an 8-bit RGB one (Bgrx32's fourth
/// byte is dropped). Each row is filtered as the PNG format allows (the filter that leaves the
/// smallest sum of differences) and compressed with zlib at `compressionLevel` (0 stores, 1 is
/// fastest, 9 smallest). Memory: zlib's state (some 256 KiB at level 9), 192 KiB of buffers and
/// seven rows, whatever the length.
///
/// Errors: `std::invalid_argument` for a bad argument (named, with its value), `std::out_of_range`
/// for a row out of order or past the format's limit, `std::logic_error` for a call on a closed or
/// moved-from writer, or on one whose file failed, `std::bad_alloc` for memory, and
/// `std::system_error` (the errno code; the message ends with the system's text, "No space left on
/// device") for a file the system refuses. A refused row changes nothing; a failed write leaves the
/// writer failed: only its destruction is left, which removes the temporary.
///
/// One writer serves one thread at a time. Movable, not copyable.
class VANTORLIBCPP_EXPORT PngWriter {
 public:
  /// The most rows a PNG holds: its height is a 31-bit number.
  static constexpr std::int64_t kMaxRows = 0x7fffffff;

  /// Starts a PNG of `columns` pixels a row (> 0) in rows of `layout`, at `compressionLevel`
  /// (0 to 9), for `path`. `path` must name a regular file or nothing yet, in a folder that
  /// exists (a symbolic link is followed: the file it names is replaced, the link stays); a
  /// folder, a device, a pipe or a socket is `std::invalid_argument`; a folder that is missing or
  /// cannot be written, or a link to nothing, is `std::system_error`. Creates the temporary and
  /// writes the file's start.
  PngWriter(const std::string& path, std::int32_t columns, RowLayout layout,
            int compressionLevel = 6);
  /// Takes `other`'s file; `other` is left moved-from (every call but Rows() and the destructor
  /// is `std::logic_error`).
  PngWriter(PngWriter&& other) noexcept;
  /// Discards this writer's file (as the destructor does), then takes `other`'s.
  PngWriter& operator=(PngWriter&& other) noexcept;
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;
  /// Without Close(): removes the temporary; nothing is put in place.
  ~PngWriter();

  /// Writes row `row`, which must be the next one (Rows()), from `bytes` bytes at `pixels`: a
  /// whole row of the layout the writer was opened with (`columns` × 1, 3 or 4 bytes). A row out
  /// of order or at kMaxRows: `std::out_of_range`; a byte count that is not the layout's (a row of
  /// another layout among them, which the message names): `std::invalid_argument`.
  void Write(std::int64_t row, const std::uint8_t* pixels, std::size_t bytes);
  /// A sink that writes each row handed to it: pass it to Picture::FinishLines and
  /// Picture::Finish. It refers to this writer's state, which a move takes along: it may be used
  /// while the writer (or the one it was moved into) lives, never after.
  Picture::RowSink Sink();
  /// The rows written so far: the next row's number.
  std::int64_t Rows() const;
  /// Writes the height and the end, flushes the file to disk and renames it onto `path`. At least
  /// one row must have been written (otherwise `std::logic_error`, and the writer stays open). A
  /// failure of the system removes the temporary and leaves `path` as it was.
  void Close();

 private:
  friend struct detail::PngWriterAccess;
  std::unique_ptr<detail::PngFile> state_;
};

}  // namespace VantorLib
