// Hooks for the tool's tests, to reach states that no timing can hit reliably: a process stopped
// at a named point, writes that meet a full device, and a rename that fails halfway through the
// set. They exist only in the test build of the
// tool (vantor_render_seams, VANTOR_RENDER_TEST_SEAMS); in vantor-render itself they are empty.
#pragma once

#if defined(VANTOR_RENDER_TEST_SEAMS)
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#endif

namespace render::seams {

// Stops the process (SIGSTOP) when VANTOR_RENDER_STOP_AT names `point`: "folder" (the output
// folder made), "render" (the first variant painted, the second about to be), "write" (every
// temporary written, none renamed).
inline void StopAt([[maybe_unused]] const char* point) {
#if defined(VANTOR_RENDER_TEST_SEAMS)
  const char* at = std::getenv("VANTOR_RENDER_STOP_AT");
  if (at != nullptr && std::strcmp(at, point) == 0) ::raise(SIGSTOP);
#endif
}

// Sends what is written to the file this process has open under a hidden name in `dir` (the PNG
// writer's temporary) to the file VANTOR_RENDER_WRITE_TO names (/dev/full, say).
inline void RedirectWrites([[maybe_unused]] const std::string& dir) {
#if defined(VANTOR_RENDER_TEST_SEAMS)
  const char* target = std::getenv("VANTOR_RENDER_WRITE_TO");
  if (target == nullptr) return;
  DIR* fds = ::opendir("/proc/self/fd");
  const std::string prefix = dir + "/.";
  while (dirent* entry = fds != nullptr ? ::readdir(fds) : nullptr) {
    char link[4096];
    const std::string name = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t n = ::readlink(name.c_str(), link, sizeof link - 1);
    if (n <= 0) continue;
    link[n] = '\0';
    if (std::strncmp(link, prefix.c_str(), prefix.size()) != 0) continue;
    const int fd = std::atoi(entry->d_name);
    const int other = ::open(target, O_WRONLY | O_CLOEXEC);
    if (other >= 0) {
      ::dup2(other, fd);
      ::close(other);
    }
  }
  if (fds != nullptr) ::closedir(fds);
#endif
}

// Puts a folder where the picture VANTOR_RENDER_FOLDER_AT names (fixed.png, say) is about to be
// renamed, so that its rename fails after the ones before it succeeded.
inline void FolderInTheWay([[maybe_unused]] const std::string& dir) {
#if defined(VANTOR_RENDER_TEST_SEAMS)
  const char* name = std::getenv("VANTOR_RENDER_FOLDER_AT");
  if (name != nullptr) ::mkdir((dir + "/" + name).c_str(), 0700);
#endif
}

}  // namespace render::seams
