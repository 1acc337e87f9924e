#include "render/OutputFiles.h"

#include "render/Picture.h"

#include <png.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace render {

namespace {

// An exclusive new file in `dir` named prefix + six random characters, its descriptor and path.
int CreateExclusive(const std::string& dir, const std::string& prefix, std::string& path) {
  std::vector<char> name(dir.begin(), dir.end());
  const std::string tail = "/" + prefix + "XXXXXX";
  name.insert(name.end(), tail.begin(), tail.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd >= 0) path = name.data();
  return fd;
}

// The permissions a newly created file would get from the user's umask, instead of mkstemp's 0600.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

OutputSet::OutputSet(std::string dir, const std::vector<std::string>& names)
    : dir_(std::move(dir)) {
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  if (ec || !std::filesystem::is_directory(dir_)) {
    throw UsageError("--out " + dir_ + ": cannot create the folder (" +
                     (ec ? ec.message() : std::string("a file is in the way")) + ")");
  }
  std::string probe;
  const int fd = CreateExclusive(dir_, ".vantor-render-probe-", probe);
  if (fd < 0) {
    throw UsageError("--out " + dir_ + ": the folder cannot be written (" + std::strerror(errno) +
                     ")");
  }
  ::close(fd);
  ::unlink(probe.c_str());
  for (const std::string& name : names) {
    if (std::filesystem::is_directory(std::filesystem::symlink_status(dir_ + "/" + name))) {
      throw UsageError("--out " + dir_ + ": " + name + " is a folder in the way");
    }
  }
}

OutputSet::~OutputSet() {
  for (const Pending& p : pending_) ::unlink(p.temporary.c_str());
}

void OutputSet::AddPng(const std::string& name, std::int32_t width, std::int32_t height,
                       const std::vector<std::uint8_t>& rgb) {
  const std::string final = dir_ + "/" + name;
  std::string temporary;
  const int fd = CreateExclusive(dir_, "." + name + ".tmp-", temporary);
  if (fd < 0) throw UsageError(final + ": cannot be written (" + std::strerror(errno) + ")");
  pending_.push_back({temporary, final});  // removed again unless committed
  ::fchmod(fd, NewFileMode());
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    ::close(fd);
    throw UsageError(final + ": cannot be written (" + std::strerror(errno) + ")");
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  const bool written = png_image_write_to_stdio(&image, file, 0, rgb.data(), 0, nullptr) != 0;
  const std::string message = written ? "" : image.message;
  const bool flushed = std::fflush(file) == 0 && ::fsync(fd) == 0;
  const int error = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written) throw UsageError(final + ": cannot be written (" + message + ")");
  if (!flushed || !closed) {
    throw UsageError(final + ": cannot be written (" + std::strerror(error) + ")");
  }
}

std::vector<std::string> OutputSet::Commit() {
  std::vector<std::string> paths;
  while (!pending_.empty()) {
    const Pending p = pending_.front();
    // rename replaces whatever is at the final name, a symlink included, never its target.
    if (std::rename(p.temporary.c_str(), p.final.c_str()) != 0) {
      throw UsageError(p.final + ": cannot be written (" + std::strerror(errno) + ")");
    }
    pending_.erase(pending_.begin());
    paths.push_back(p.final);
  }
  return paths;
}

}  // namespace render
