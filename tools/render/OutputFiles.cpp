#include "render/OutputFiles.h"

#include "render/Picture.h"
#include "render/TestSeams.h"

#include <VantorLibCpp/picture/PngWriter.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <system_error>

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
  ::close(fd);  // the name is reserved: the picture is written there below

  // The PNG writer writes to a temporary of its own beside the reserved name and renames it there
  // when closed. Signals wait meanwhile (the writer's name is not recorded for the handlers): one
  // that arrives is delivered once the picture is at its recorded name, or removed. A write past
  // a file-size limit then fails with EFBIG, and the held SIGXFSZ ends the run as it would have.
  try {
    const SignalsHeld held;
    const bool grey = format == Pixels::Grey8;
    VantorLib::PngWriter png(pending.temporary, width,
                             grey ? VantorLib::RowLayout::Grey8 : VantorLib::RowLayout::Bgrx32);
    seams::RedirectWrites(dir_);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * (grey ? 1 : 4);
    for (std::int32_t y = 0; y < height; ++y) {
      png.Write(y, pixels + static_cast<std::size_t>(y) * stride, rowBytes);
    }
    png.Close();
  } catch (const std::system_error& e) {
    throw UsageError(final + ": cannot be written (" + e.code().message() + ")");
  } catch (const std::bad_alloc&) {
    throw UsageError(final + ": cannot be written (out of memory)");
  } catch (const std::exception& e) {
    throw UsageError(final + ": cannot be written (" + e.what() + ")");
  }
}

std::vector<std::string> OutputSet::Commit() {
  seams::StopAt("write");
  seams::FolderInTheWay(dir_);
  const SignalsHeld held;
  // The pictures already there are kept under a second name until every new one is in place, so
  // that a rename that fails puts them all back: the set is never left part old, part new.
  std::vector<std::string> kept(pending_.size());  // empty where nothing was there
  const auto forget = [&kept] {
    for (const std::string& k : kept) {
      if (!k.empty()) ::unlink(k.c_str());
    }
  };
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    const Pending& p = pending_[i];
    struct stat st {};
    if (::lstat(p.final.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    const std::string keep = p.temporary + ".old";  // beside a name no one else could have made
    // A hard link keeps the old picture in place; where the file system has none, it moves.
    if (::link(p.final.c_str(), keep.c_str()) != 0 &&
        ::rename(p.final.c_str(), keep.c_str()) != 0) {
      const std::string reason = Reason(errno);
      forget();
      throw UsageError(p.final + ": cannot be written (the old one cannot be kept: " + reason +
                       ")");
    }
    kept[i] = keep;
  }
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    Pending& p = pending_[i];
    // rename replaces whatever is at the final name, a symlink included, never its target.
    if (std::rename(p.temporary.c_str(), p.final.c_str()) != 0) {
      const std::string reason = Reason(errno);
      // Back as it was: the old pictures at their names, the new ones gone.
      for (std::size_t j = 0; j < pending_.size(); ++j) {
        const std::string& name = pending_[j].final;
        if (j < i && kept[j].empty()) ::unlink(name.c_str());          // new where there was none
        const bool back = j < i || ::access(name.c_str(), F_OK) != 0;  // replaced, or moved
        if (!kept[j].empty() && back && ::rename(kept[j].c_str(), name.c_str()) == 0) {
          kept[j].clear();
        }
      }
      forget();
      throw UsageError(p.final + ": cannot be written (" + reason + ")");
    }
    p.temporary.clear();  // nothing left to remove
    p.record.reset();
    paths.push_back(p.final);
  }
  forget();
  committed_ = true;
  return paths;
}

}  // namespace render
