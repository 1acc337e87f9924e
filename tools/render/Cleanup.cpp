#include "render/Cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace render {

namespace {

// The signals that end a run from outside (an interrupt, kill, a closed terminal, quit), and the
// two its own output can raise: SIGPIPE (a closed pipe on stdout) and SIGXFSZ (a file-size limit).
// The default action of each ends the process.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ};

// The handler reads only lock-free atomics: each pending path is a heap string published by a
// pointer store and withdrawn by an exchange. The process is single-threaded, so the handler runs
// between two of the main code's steps and sees every path either whole or not at all.
constexpr int kSlots = 8;
std::atomic<char*> pendingFiles[kSlots];
std::atomic<char*> createdFolders{nullptr};  // the deepest created folder
std::atomic<int> createdCount{0};            // how many trailing components of it were created
static_assert(std::atomic<char*>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// Removes the empty folder `path` and then up to `count - 1` of its parents, each only while empty,
// cutting `path` in place. Async-signal-safe: rmdir and plain character work.
void RemoveFolders(char* path, int count) {
  for (int i = 0; i < count; ++i) {
    if (::rmdir(path) != 0) return;  // not empty (or gone): its parents are not empty either
    char* slash = std::strrchr(path, '/');
    while (slash != nullptr && slash > path && slash[1] == '\0') {  // trailing slashes
      *slash = '\0';
      slash = std::strrchr(path, '/');
    }
    if (slash == nullptr || slash == path) return;
    *slash = '\0';
  }
}

extern "C" void OnSignal(int signal) {
  for (auto& slot : pendingFiles) {
    if (char* path = slot.load()) ::unlink(path);
  }
  if (char* folder = createdFolders.load()) RemoveFolders(folder, createdCount.load());
  // Die by the same signal: back to the default action, unblocked, raised again.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // not reached: the default action of each ends the process
}

sigset_t TheSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kSignals) sigaddset(&set, s);
  return set;
}

}  // namespace

void InstallCleanupOnSignals() {
  for (const int s : kSignals) {
    struct sigaction old {};
    if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    action.sa_mask = TheSignals();  // one cleanup at a time
    ::sigaction(s, &action, nullptr);
  }
}

SignalsHeld::SignalsHeld() {
  const sigset_t set = TheSignals();
  ::sigprocmask(SIG_BLOCK, &set, &before_);
}

SignalsHeld::~SignalsHeld() {
  const int error = errno;  // a caller may still read the errno of what it did while held
  ::sigprocmask(SIG_SETMASK, &before_, nullptr);
  errno = error;
}

PendingFile::PendingFile(const std::string& path) : slot_(-1) {
  for (int i = 0; i < kSlots && slot_ < 0; ++i) {
    if (pendingFiles[i].load() == nullptr) slot_ = i;
  }
  if (slot_ < 0) throw std::length_error("more than 8 pending files");
  char* copy = ::strdup(path.c_str());
  if (copy == nullptr) throw std::bad_alloc();
  pendingFiles[slot_].store(copy);
}

PendingFile::~PendingFile() {
  std::free(pendingFiles[slot_].exchange(nullptr));
}

void RecordCreatedFolders(const std::string& path, int created) {
  char* copy = ::strdup(path.c_str());
  if (copy == nullptr) throw std::bad_alloc();
  createdCount.store(0);  // while the two change, the handler removes nothing
  std::free(createdFolders.exchange(copy));
  createdCount.store(created);
}

void RemoveCreatedFolders() {
  const SignalsHeld held;  // a signal in between would find the record half withdrawn
  const int count = createdCount.exchange(0);
  char* folder = createdFolders.exchange(nullptr);
  if (folder != nullptr) RemoveFolders(folder, count);
  std::free(folder);
}

void ForgetCreatedFolders() {
  createdCount.store(0);
  std::free(createdFolders.exchange(nullptr));
}

}  // namespace render
