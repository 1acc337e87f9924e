#include "render/OutputFiles.h"

#include "render/Picture.h"
#include "render/TestSeams.h"

#include <png.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace render {

namespace {

std::string Reason(int error) {
  return std::strerror(error);
}

// An exclusive new file in `dir` named prefix + six random characters, recorded as pending in
// `record` before a signal can see it unrecorded; its descriptor (or -1, errno set) and `path`.
int CreateExclusive(const std::string& dir, const std::string& prefix, std::string& path,
                    std::unique_ptr<PendingFile>& record) {
  std::vector<char> name(dir.begin(), dir.end());
  const std::string tail = "/" + prefix + "XXXXXX";
  name.insert(name.end(), tail.begin(), tail.end());
  name.push_back('\0');
  const SignalsHeld held;
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return fd;
  try {
    record = std::make_unique<PendingFile>(name.data());
    path = name.data();
  } catch (...) {
    record.reset();
    ::close(fd);
    ::unlink(name.data());
    throw;
  }
  return fd;
}

// The permissions a newly created file would get from the user's umask, instead of mkstemp's 0600.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

// Creates `dir` and each missing parent, one at a time, each recorded as created the moment it
// exists. UsageError naming the folder and the reason.
void CreateFolders(const std::string& dir) {
  std::string prefix = dir[0] == '/' ? "/" : "";
  int created = 0;
  for (std::size_t at = 0; at < dir.size();) {
    const std::size_t end = std::min(dir.find('/', at), dir.size());
    const std::string component = dir.substr(at, end - at);
    at = end + 1;
    if (component.empty()) continue;
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    prefix += component;
    const SignalsHeld held;
    if (::mkdir(prefix.c_str(), 0777) == 0) {
      RecordCreatedFolders(prefix, ++created);
    } else if (errno != EEXIST) {
      const std::string reason = Reason(errno);
      throw UsageError("--out " + dir + ": cannot create the folder (" + reason + ")");
    }
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    throw UsageError("--out " + dir + ": cannot create the folder (a file is in the way)");
  }
}

// --- PNG writing through libpng's own API, with a write function of our own, so that a failed
// write reports errno instead of libpng's bare "Write Error".

struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::jmp_buf escape;
  int fd = -1;
  int error = 0;  // errno of a failed write
  char message[256] = {};
};

void OnPngError(png_structp png, png_const_charp message) {
  auto* writer = static_cast<PngWriter*>(png_get_error_ptr(png));
  std::snprintf(writer->message, sizeof writer->message, "%s", message);
  std::longjmp(writer->escape, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void WriteAll(png_structp png, png_bytep data, std::size_t length) {
  auto* writer = static_cast<PngWriter*>(png_get_io_ptr(png));
  while (length > 0) {
    const ssize_t n = ::write(writer->fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      writer->error = n < 0 ? errno : EIO;
      png_error(png, "write failed");
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

void FlushNothing(png_structp) {}

// Holds only plain C objects in its frame, so leaving it through longjmp skips no destructor.
bool PngWrite(PngWriter& w, std::int32_t width, std::int32_t height, const std::uint8_t* pixels,
              std::size_t stride, bool grey) {
  if (setjmp(w.escape)) return false;
  png_set_write_fn(w.png, &w, &WriteAll, &FlushNothing);
  png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_sRGB(w.png, w.info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(w.png, w.info);
  if (!grey) {
    png_set_bgr(w.png);                          // the rows are blue, green, red
    png_set_filler(w.png, 0, PNG_FILLER_AFTER);  // and a fourth byte the file leaves out
  }
  for (std::int32_t y = 0; y < height; ++y) {
    png_write_row(w.png, pixels + static_cast<std::size_t>(y) * stride);
  }
  png_write_end(w.png, nullptr);
  return true;
}

}  // namespace

OutputSet::OutputSet(std::string dir, const std::vector<std::string>& names)
    : dir_(std::move(dir)) {
  try {
    CreateFolders(dir_);
    seams::StopAt("folder");
    std::string probe;
    std::unique_ptr<PendingFile> record;
    const int fd = CreateExclusive(dir_, ".vantor-render-probe-", probe, record);
    if (fd < 0) {
      const std::string reason = Reason(errno);
      throw UsageError("--out " + dir_ + ": the folder cannot be written (" + reason + ")");
    }
    ::close(fd);
    ::unlink(probe.c_str());
    for (const std::string& name : names) {
      struct stat st {};
      if (::lstat((dir_ + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        throw UsageError("--out " + dir_ + ": " + name + " is a folder in the way");
      }
    }
    pending_.reserve(names.size());
  } catch (...) {
    RemoveCreatedFolders();
    throw;
  }
}

OutputSet::~OutputSet() {
  for (const Pending& p : pending_) {
    if (!p.temporary.empty()) ::unlink(p.temporary.c_str());
  }
  pending_.clear();
  if (committed_) {
    ForgetCreatedFolders();
  } else {
    RemoveCreatedFolders();
  }
}

void OutputSet::AddPng(const std::string& name, std::int32_t width, std::int32_t height,
                       const std::uint8_t* pixels, std::size_t stride, Pixels format) {
  // The entry exists before its file does, so a file, once created, is always removed again
  // unless committed.
  pending_.push_back({"", dir_ + "/" + name, nullptr});
  Pending& pending = pending_.back();
  const std::string& final = pending.final;
  const int fd = CreateExclusive(dir_, "." + name + ".tmp-", pending.temporary, pending.record);
  if (fd < 0) {
    const std::string reason = Reason(errno);
    const std::string message = final + ": cannot be written (" + reason + ")";
    pending_.pop_back();
    throw UsageError(message);
  }
  ::fchmod(fd, NewFileMode());
  seams::RedirectWrites(fd);

  PngWriter w;
  w.fd = fd;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, &OnPngError, &OnPngWarning);
  if (w.png != nullptr) w.info = png_create_info_struct(w.png);
  const bool written =
      w.info != nullptr && PngWrite(w, width, height, pixels, stride, format == Pixels::Grey8);
  png_destroy_write_struct(&w.png, &w.info);
  int error = w.error;
  if (written && ::fsync(fd) != 0 && errno != EINVAL) error = errno;  // EINVAL: cannot be synced
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error != 0) throw UsageError(final + ": cannot be written (" + Reason(error) + ")");
  if (!written) {
    throw UsageError(final + ": cannot be written (" +
                     (w.message[0] != '\0' ? std::string(w.message) : "out of memory") + ")");
  }
}

std::vector<std::string> OutputSet::Commit() {
  seams::StopAt("write");
  const SignalsHeld held;
  std::vector<std::string> paths;
  for (Pending& p : pending_) {
    // rename replaces whatever is at the final name, a symlink included, never its target.
    if (std::rename(p.temporary.c_str(), p.final.c_str()) != 0) {
      const std::string reason = Reason(errno);
      throw UsageError(p.final + ": cannot be written (" + reason + ")");
    }
    p.temporary.clear();  // nothing left to remove
    p.record.reset();
    paths.push_back(p.final);
  }
  committed_ = true;
  return paths;
}

}  // namespace render
