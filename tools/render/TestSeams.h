// Hooks for the tool's tests, to reach states that no timing can hit reliably: a process stopped
// at a named point, and writes that meet a full device. They exist only in the test build of the
// tool (vantor_render_seams, VANTOR_RENDER_TEST_SEAMS); in vantor-render itself they are empty.
#pragma once

#if defined(VANTOR_RENDER_TEST_SEAMS)
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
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

// Sends what is written through `fd` to the file VANTOR_RENDER_WRITE_TO names (/dev/full, say).
inline void RedirectWrites([[maybe_unused]] int fd) {
#if defined(VANTOR_RENDER_TEST_SEAMS)
  const char* target = std::getenv("VANTOR_RENDER_WRITE_TO");
  if (target == nullptr) return;
  const int other = ::open(target, O_WRONLY | O_CLOEXEC);
  if (other >= 0) {
    ::dup2(other, fd);
    ::close(other);
  }
#endif
}

}  // namespace render::seams
