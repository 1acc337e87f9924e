// PNG files written row by row: the picture layer's file sink, over zlib and the system's file
// calls. The format needs no more than this: a signature, an IHDR chunk whose height is written
// last (it sits at a fixed offset), IDAT chunks of the deflated, filtered rows, and IEND; each
// chunk ends with the CRC-32 of its type and data, computed with zlib's crc32.
#include <VantorLibCpp/imaging/Limits.h>
#include <VantorLibCpp/picture/PngWriter.h>

#include "picture/Enumerations.h"
#include "picture/PngWriterAccess.h"
#include "support/Errors.h"

#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

namespace VantorLib {

namespace {

using Vantor::detail::Message;

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Where the IHDR chunk's height and CRC lie: after the signature, the chunk's length and type,
// and the width.
constexpr off_t kHeightOffset = 8 + 4 + 4 + 4;
constexpr off_t kIhdrCrcOffset = 8 + 4 + 4 + 13;
// Deflated bytes per IDAT chunk, and the bytes gathered before one write() call.
constexpr std::size_t kIdatBytes = 1 << 16;
constexpr std::size_t kWriteBytes = 1 << 17;

void PutBigEndian(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value >> 24);
  out[1] = static_cast<std::uint8_t>(value >> 16);
  out[2] = static_cast<std::uint8_t>(value >> 8);
  out[3] = static_cast<std::uint8_t>(value);
}

std::uint32_t Crc(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count) {
  // zlib's crc32 takes counts of 32 bits; chunks here are far smaller.
  return static_cast<std::uint32_t>(::crc32(crc, bytes, static_cast<uInt>(count)));
}

[[noreturn]] void ThrowSystem(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

std::string Folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* FileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// The PNG filters of one row (None, Sub, Up, Average, Paeth), each written after its type byte;
// Filter() keeps the one whose bytes, taken as signed, sum to the least: the usual heuristic, which
// tends to leave deflate the most repetition. One plain loop a filter, without branches, so that
// the compiler vectorises each: the five cost about what deflate at level 1 does (bench/).
class RowFilter {
 public:
  RowFilter(std::size_t rowBytes, std::size_t pixelBytes)
      : rowBytes_(rowBytes), pixelBytes_(pixelBytes), previous_(rowBytes, 0) {
    for (auto& candidate : candidates_) candidate.resize(rowBytes + 1);
    for (std::size_t type = 0; type < candidates_.size(); ++type) {
      candidates_[type][0] = static_cast<std::uint8_t>(type);
    }
  }

  // The filtered row (type byte first) for `row`, which becomes the previous row.
  const std::vector<std::uint8_t>& Filter(const std::uint8_t* row, bool adaptive) {
    std::memcpy(candidates_[0].data() + 1, row, rowBytes_);
    std::size_t best = 0;
    if (adaptive) {
      std::uint32_t sums[5] = {Sum(candidates_[0]), 0, 0, 0, 0};
      const std::uint8_t* up = previous_.data();
      const std::size_t n = rowBytes_, k = pixelBytes_;
      std::uint8_t* sub = candidates_[1].data() + 1;
      std::uint8_t* vertical = candidates_[2].data() + 1;
      std::uint8_t* average = candidates_[3].data() + 1;
      std::uint8_t* paeth = candidates_[4].data() + 1;
      // The first pixel has no left neighbour: a = c = 0.
      for (std::size_t i = 0; i < k && i < n; ++i) {
        sub[i] = row[i];
        vertical[i] = static_cast<std::uint8_t>(row[i] - up[i]);
        average[i] = static_cast<std::uint8_t>(row[i] - (up[i] >> 1));
        paeth[i] = static_cast<std::uint8_t>(row[i] - up[i]);  // Paeth(0, b, 0) is b
      }
      for (std::size_t i = k; i < n; ++i) {
        sub[i] = static_cast<std::uint8_t>(row[i] - row[i - k]);
      }
      for (std::size_t i = k; i < n; ++i) {
        vertical[i] = static_cast<std::uint8_t>(row[i] - up[i]);
      }
      for (std::size_t i = k; i < n; ++i) {
        average[i] = static_cast<std::uint8_t>(row[i] - ((row[i - k] + up[i]) >> 1));
      }
      for (std::size_t i = k; i < n; ++i) {
        const int a = row[i - k], b = up[i], c = up[i - k];
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        const int predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        paeth[i] = static_cast<std::uint8_t>(row[i] - predicted);
      }
      for (std::size_t type = 1; type < 5; ++type) sums[type] = Sum(candidates_[type]);
      for (std::size_t type = 1; type < 5; ++type) {
        if (sums[type] < sums[best]) best = type;
      }
    }
    std::memcpy(previous_.data(), row, rowBytes_);
    return candidates_[best];
  }

 private:
  // The bytes after the type byte taken as signed, their magnitudes summed (at most 128 a byte;
  // rows of up to 2^24 bytes fit 32 bits, and a sum that wraps on a wider row only picks a
  // worse filter, never a wrong file).
  static std::uint32_t Sum(const std::vector<std::uint8_t>& filtered) {
    std::uint32_t sum = 0;
    for (std::size_t i = 1; i < filtered.size(); ++i) {
      const std::uint32_t v = filtered[i];
      sum += v < 128 ? v : 256 - v;
    }
    return sum;
  }

  std::size_t rowBytes_, pixelBytes_;
  std::vector<std::uint8_t> previous_;
  std::array<std::vector<std::uint8_t>, 5> candidates_;
};

// A row of the layout at index I as the file's bytes: red, green, blue a pixel, or grey. One loop a
// layout with its offsets constant, which the compiler vectorises.
template <std::size_t I>
void PackForFile(const std::uint8_t* pixels, std::uint8_t* out, std::size_t count) {
  constexpr detail::RowLayoutInfo kFrom = detail::kRowLayouts[I];
  constexpr auto kBytes = static_cast<std::size_t>(kFrom.bytes);
  for (std::size_t x = 0; x < count; ++x) {
    const std::uint8_t* const pixel = pixels + kBytes * x;
    if constexpr (kFrom.grey) {
      out[x] = pixel[0];
    } else {
      out[3 * x] = pixel[kFrom.red];
      out[3 * x + 1] = pixel[kFrom.green];
      out[3 * x + 2] = pixel[kFrom.blue];
    }
  }
}

template <std::size_t... I>
constexpr std::array<detail::RepackFn, sizeof...(I)> PackTable(std::index_sequence<I...>) {
  return {&PackForFile<I>...};
}

constexpr auto kPackForFile = PackTable(std::make_index_sequence<std::size(detail::kRowLayouts)>{});

}  // namespace

namespace detail {

// The writer's state: the file, zlib's stream and the rows' buffers. Outside the public class, so
// that none of it is exported from a shared library.
struct PngFile {
  PngFile(const std::string& path, std::int32_t columns, RowLayout layout, int level);
  PngFile(const PngFile&) = delete;
  PngFile& operator=(const PngFile&) = delete;
  ~PngFile() { Discard(); }

  void Write(std::int64_t row, const std::uint8_t* pixels, std::size_t bytes);
  void Close();
  void Discard() noexcept;

  // The file: everything goes through Append, gathered and written in large pieces.
  void Append(const std::uint8_t* bytes, std::size_t count);
  void Flush();
  void WriteAt(off_t offset, const std::uint8_t* bytes, std::size_t count);
  void Chunk(const char type[4], const std::uint8_t* data, std::size_t count);
  void Deflate(const std::uint8_t* bytes, std::size_t count, int flush);
  [[noreturn]] void FailSystem(int error, const char* doing);
  void CheckOpen(const char* operation) const;

  std::string path, temporary;
  std::string target;  // the file put in place: the path, or the file a symbolic link there names
  std::int32_t columns;
  RowLayout layout;
  int level;
  std::size_t inBytes;   // a row's bytes as the host gives them
  std::size_t outBytes;  // a row's bytes in the file (1 or 3 a pixel), without the filter type
  int fd = -1;
  bool open = true;     // neither closed nor failed
  bool failed = false;  // a write of the file failed: the temporary is removed
  std::string reason;   // why it failed
  std::int64_t rows = 0;
  std::int64_t maxRows = PngWriter::kMaxRows;
  z_stream zip{};
  bool zipStarted = false;
  std::vector<std::uint8_t> pending;   // file bytes not yet written
  std::vector<std::uint8_t> deflated;  // an IDAT chunk's data being filled
  std::vector<std::uint8_t> packed;    // a row as the file's bytes, where it is not that already
  RowFilter filter;
};

PngFile::PngFile(const std::string& path_, std::int32_t columns_, RowLayout layout_, int level_)
    : path(path_),
      columns(columns_),
      layout(layout_),
      level(level_),
      inBytes(0),
      outBytes(0),
      filter(0, 1) {
  if (path.empty()) Vantor::detail::ThrowInvalidArgument("PngWriter: the path is empty");
  if (columns <= 0) {
    Vantor::detail::ThrowInvalidArgument("PngWriter: ", path, ": columns ", columns,
                                         " is not positive");
  }
  const detail::RowLayoutInfo* const known = detail::Find(detail::kRowLayouts, layout);
  if (known == nullptr) {
    Vantor::detail::ThrowInvalidArgument(
        "PngWriter: ", path, ": layout ", static_cast<std::int32_t>(layout), " is not ",
        detail::Choices(detail::kRowLayouts, &detail::RowLayoutInfo::name).text);
  }
  if (level < 0 || level > 9) {
    Vantor::detail::ThrowInvalidArgument("PngWriter: ", path, ": compression level ", level,
                                         " is not 0 to 9");
  }
  const detail::RowLayoutInfo& info = *known;
  // 8-bit grey or RGB in the file.
  const std::uint64_t pixelBytes = info.grey ? 1 : 3;
  // Six rows of the file (the five filters' candidates and the previous row) and one repacked
  // (counted for every layout: a bound, not a sum).
  const std::uint64_t rowMemory = (6 * pixelBytes + static_cast<std::uint64_t>(info.bytes)) *
                                  static_cast<std::uint64_t>(columns);
  if (rowMemory > Imaging::kMaxObjectBytes || rowMemory > SIZE_MAX / 2) {
    Vantor::detail::ThrowSizeLimit("PngWriter: ", path, ": rows of ", columns, " pixels need ",
                                   rowMemory, " bytes, more than the limit of ",
                                   Imaging::kMaxObjectBytes);
  }
  inBytes = static_cast<std::size_t>(info.bytes) * static_cast<std::size_t>(columns);
  outBytes = static_cast<std::size_t>(pixelBytes) * static_cast<std::size_t>(columns);
  filter = RowFilter(outBytes, static_cast<std::size_t>(pixelBytes));
  // Rows whose pixels are not the file's bytes already (red, green, blue or grey, nothing else)
  // are packed first.
  const bool asInFile = info.grey
                            ? info.bytes == 1
                            : info.bytes == 3 && info.red == 0 && info.green == 1 && info.blue == 2;
  if (!asInFile) packed.resize(outBytes);
  pending.reserve(kWriteBytes);
  deflated.resize(kIdatBytes);

  // Only a regular file can take the height afterwards; anything else at the path is refused
  // before anything is created. A symbolic link is followed, as opening the path would: the file
  // it names is replaced, and the link stays.
  target = path;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr || ::stat(resolved, &st) != 0) {
      const int error = errno;
      std::free(resolved);
      ThrowSystem(error, Message("PngWriter: ", path, ": cannot follow the symbolic link"));
    }
    target = resolved;
    std::free(resolved);
  }
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    Vantor::detail::ThrowInvalidArgument("PngWriter: ", path, " is ", FileKind(st.st_mode),
                                         ", not a regular file: the height is written last");
  }

  if (::deflateInit2(&zip, level, Z_DEFLATED, 15, 8,
                     level == 0 ? Z_DEFAULT_STRATEGY : Z_FILTERED) != Z_OK) {
    throw std::bad_alloc();
  }
  zipStarted = true;

  // The temporary: beside the path (the rename stays within one file system), hidden, under a
  // name no one can have planted (created exclusively; never a symbolic link followed).
  const std::string folder = Folder(target);
  std::random_device entropy;
  std::mt19937_64 names((static_cast<std::uint64_t>(entropy()) << 32) ^ entropy());
  for (int attempt = 0; fd < 0; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%012llx",
                  static_cast<unsigned long long>(names() & 0xffffffffffffULL));
    temporary = (folder == "/" ? "" : folder) + "/." + BaseName(target) + "." + suffix + ".tmp";
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt >= 100)) {
      const int error = errno;
      temporary.clear();
      ::deflateEnd(&zip);
      zipStarted = false;
      ThrowSystem(error, Message("PngWriter: ", path, ": cannot create a file in ", folder));
    }
  }
  try {
    Append(kSignature.data(), kSignature.size());
    std::uint8_t header[13] = {};
    PutBigEndian(header, static_cast<std::uint32_t>(columns));
    PutBigEndian(header + 4, 0);  // the height, written by Close(); 0 is no valid PNG
    header[8] = 8;                // bits a sample
    header[9] = detail::Info(layout).grey ? 0 : 2;  // grey, or RGB
    Chunk("IHDR", header, sizeof header);
    Flush();
  } catch (...) {
    Discard();
    throw;
  }
}

void PngFile::Discard() noexcept {
  if (zipStarted) ::deflateEnd(&zip);
  zipStarted = false;
  if (fd >= 0) ::close(fd);
  fd = -1;
  if (!temporary.empty()) ::unlink(temporary.c_str());
  temporary.clear();
  open = false;
}

void PngFile::FailSystem(int error, const char* doing) {
  const std::system_error failure(error, std::generic_category(),
                                  Message("PngWriter: ", path, ": ", doing));
  failed = true;
  reason = failure.what();
  Discard();
  throw failure;
}

void PngFile::CheckOpen(const char* operation) const {
  if (failed) {
    Vantor::detail::ThrowLogicError("PngWriter::", operation, ": ", path,
                                    ": an earlier write failed, the file is gone (", reason, ")");
  }
  if (!open) Vantor::detail::ThrowLogicError("PngWriter::", operation, ": ", path, " is closed");
}

void PngFile::Append(const std::uint8_t* bytes, std::size_t count) {
  pending.insert(pending.end(), bytes, bytes + count);
  if (pending.size() >= kWriteBytes) Flush();
}

void PngFile::Flush() {
  const std::uint8_t* at = pending.data();
  std::size_t left = pending.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) FailSystem(n < 0 ? errno : EIO, "cannot write the file");
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  pending.clear();
}

void PngFile::WriteAt(off_t offset, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::pwrite(fd, bytes, count, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) FailSystem(n < 0 ? errno : EIO, "cannot write the height");
    bytes += n;
    count -= static_cast<std::size_t>(n);
    offset += static_cast<off_t>(n);
  }
}

void PngFile::Chunk(const char type[4], const std::uint8_t* data, std::size_t count) {
  std::uint8_t head[8];
  PutBigEndian(head, static_cast<std::uint32_t>(count));
  std::memcpy(head + 4, type, 4);
  std::uint32_t crc = Crc(0, head + 4, 4);
  if (count > 0) crc = Crc(crc, data, count);
  std::uint8_t tail[4];
  PutBigEndian(tail, crc);
  Append(head, sizeof head);
  if (count > 0) Append(data, count);
  Append(tail, sizeof tail);
}

// Feeds `count` bytes to deflate, writing an IDAT chunk each time one fills; Z_FINISH writes the
// last, partial one.
void PngFile::Deflate(const std::uint8_t* bytes, std::size_t count, int flush) {
  zip.next_in = const_cast<Bytef*>(bytes);  // zlib's interface is not const; it only reads
  zip.avail_in = static_cast<uInt>(count);
  for (;;) {
    const int result = ::deflate(&zip, flush);
    if (result == Z_STREAM_ERROR) {
      failed = true;
      reason = Message("PngWriter: ", path, ": zlib's deflate failed");
      Discard();
      throw std::runtime_error(reason);
    }
    const std::size_t filled = kIdatBytes - zip.avail_out;
    const bool full = zip.avail_out == 0;
    if (full || (flush == Z_FINISH && filled > 0)) {
      Chunk("IDAT", deflated.data(), filled);
      zip.next_out = deflated.data();
      zip.avail_out = static_cast<uInt>(kIdatBytes);
    }
    if (flush == Z_FINISH ? result == Z_STREAM_END : (zip.avail_in == 0 && !full)) return;
  }
}

void PngFile::Write(std::int64_t row, const std::uint8_t* pixels, std::size_t bytes) {
  CheckOpen("Write");
  if (row >= maxRows) {
    Vantor::detail::ThrowOutOfRange("PngWriter::Write: ", path, ": row ", row,
                                    " is past the last row a PNG can hold (", maxRows - 1, ")");
  }
  if (row != rows) {
    Vantor::detail::ThrowOutOfRange("PngWriter::Write: ", path, ": row ", row,
                                    " is out of order: the next row is ", rows);
  }
  if (bytes != inBytes) {
    std::string looksLike;
    for (const detail::RowLayoutInfo& other : detail::kRowLayouts) {
      if (other.value != layout &&
          bytes == static_cast<std::size_t>(other.bytes) * static_cast<std::size_t>(columns)) {
        looksLike = Message(" (a row of ", other.name, ")");
      }
    }
    Vantor::detail::ThrowInvalidArgument("PngWriter::Write: ", path, ": row ", row, " has ", bytes,
                                         " bytes", looksLike, ", not the ", inBytes, " of a ",
                                         detail::Info(layout).name, " row of ", columns,
                                         " pixels, the layout the writer was opened with");
  }
  if (pixels == nullptr) {
    Vantor::detail::ThrowInvalidArgument("PngWriter::Write: ", path, ": row ", row,
                                         ": the pixels are a null pointer");
  }
  const std::uint8_t* source = pixels;
  if (!packed.empty()) {
    kPackForFile[static_cast<std::size_t>(layout)](pixels, packed.data(),
                                                   static_cast<std::size_t>(columns));
    source = packed.data();
  }
  if (rows == 0) {
    zip.next_out = deflated.data();
    zip.avail_out = static_cast<uInt>(kIdatBytes);
  }
  const std::vector<std::uint8_t>& filtered = filter.Filter(source, level > 0);
  // A row is at most 3 * 2^31 bytes plus one; deflate takes 32-bit counts, so a very wide row goes
  // in pieces.
  const std::uint8_t* at = filtered.data();
  std::size_t left = filtered.size();
  while (left > 0) {
    const std::size_t piece = left < (std::size_t{1} << 30) ? left : (std::size_t{1} << 30);
    Deflate(at, piece, Z_NO_FLUSH);
    at += piece;
    left -= piece;
  }
  ++rows;
}

void PngFile::Close() {
  CheckOpen("Close");
  if (rows == 0) {
    Vantor::detail::ThrowLogicError("PngWriter::Close: ", path,
                                    ": no row was written, and a PNG needs at least one");
  }
  Deflate(nullptr, 0, Z_FINISH);
  Chunk("IEND", nullptr, 0);
  Flush();
  std::uint8_t ihdr[4 + 13];
  std::memcpy(ihdr, "IHDR", 4);
  PutBigEndian(ihdr + 4, static_cast<std::uint32_t>(columns));
  PutBigEndian(ihdr + 8, static_cast<std::uint32_t>(rows));
  ihdr[12] = 8;
  ihdr[13] = detail::Info(layout).grey ? 0 : 2;  // grey, or RGB
  ihdr[14] = ihdr[15] = ihdr[16] = 0;            // deflate, adaptive filtering, no interlace
  std::uint8_t crc[4];
  PutBigEndian(crc, Crc(0, ihdr, sizeof ihdr));
  WriteAt(kHeightOffset, ihdr + 8, 4);
  WriteAt(kIhdrCrcOffset, crc, 4);
  // On disk before the name is: a crash never leaves a named file with unwritten blocks.
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
    FailSystem(errno, "cannot flush the file");
  }
  const int descriptor = fd;
  fd = -1;
  if (::close(descriptor) != 0 && errno != EINTR) FailSystem(errno, "cannot close the file");
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    FailSystem(errno, "cannot put the file in place");
  }
  temporary.clear();
  // The rename itself on disk: best effort (a folder that cannot be synced is no failure of the
  // file, which is in place).
  const int folder = ::open(Folder(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  Discard();
}

}  // namespace detail

PngWriter::PngWriter(const std::string& path, std::int32_t columns, RowLayout layout,
                     int compressionLevel)
    : state_(std::make_unique<detail::PngFile>(path, columns, layout, compressionLevel)) {}

PngWriter::PngWriter(PngWriter&& other) noexcept = default;

PngWriter& PngWriter::operator=(PngWriter&& other) noexcept {
  if (this != &other) state_ = std::move(other.state_);  // the old state's destructor discards
  return *this;
}

PngWriter::~PngWriter() = default;

void PngWriter::Write(std::int64_t row, const std::uint8_t* pixels, std::size_t bytes) {
  if (!state_) Vantor::detail::ThrowLogicError("PngWriter::Write: the writer was moved from");
  state_->Write(row, pixels, bytes);
}

Picture::RowSink PngWriter::Sink() {
  if (!state_) Vantor::detail::ThrowLogicError("PngWriter::Sink: the writer was moved from");
  detail::PngFile* state = state_.get();
  return [state](std::int64_t row, const std::uint8_t* pixels, std::size_t bytes) {
    state->Write(row, pixels, bytes);
  };
}

std::int64_t PngWriter::Rows() const {
  return state_ ? state_->rows : 0;
}

void PngWriter::Close() {
  if (!state_) Vantor::detail::ThrowLogicError("PngWriter::Close: the writer was moved from");
  state_->Close();
}

namespace detail {

void PngWriterAccess::LowerRowLimit(PngWriter& writer, std::int64_t maxRows) {
  writer.state_->maxRows = maxRows;
}

}  // namespace detail

}  // namespace VantorLib
