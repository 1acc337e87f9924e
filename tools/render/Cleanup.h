// What a failed or interrupted run must not leave behind: the temporaries it wrote and the folders
// it created. SIGINT, SIGTERM, SIGHUP and SIGQUIT (and SIGPIPE and SIGXFSZ, which the tool's own
// writes can raise) remove them too, then end the process by the same signal, so whoever started
// the tool sees it die by that signal.
#pragma once

#include <signal.h>

#include <string>

namespace render {

// Installs the handlers, once, at start-up. A signal that was ignored when the tool started (nohup)
// stays ignored.
void InstallCleanupOnSignals();

// Holds those signals back while it lives, so that creating a file and recording it happen
// together: a signal arriving in between is delivered once the record is complete. Nests: the
// signal mask is put back as it was.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// A file removed on a signal while it is recorded. Throws std::length_error when more files are
// pending than the table holds (the tool never has more than four).
class PendingFile {
 public:
  explicit PendingFile(const std::string& path);
  ~PendingFile();  // forgets the file (it is not removed)
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

 private:
  int slot_;
};

// The folders this run created, the deepest last: `created` trailing components of `path` are
// removed (each only while empty) on a signal, or by RemoveCreatedFolders(). One set at a time.
void RecordCreatedFolders(const std::string& path, int created);
void RemoveCreatedFolders();  // and forgets them
void ForgetCreatedFolders();  // keeps them

}  // namespace render
