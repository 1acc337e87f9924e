// Writing the pictures: all or none, and never through a file someone else planted.
#pragma once

#include "render/Cleanup.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace render {

// The output folder and the pictures written into it. Each picture goes first to a temporary file
// of its own, created exclusively under an unpredictable name (mkstemp: O_CREAT | O_EXCL, so a
// symlink planted there is never followed); Commit() renames them all into place once all are
// written. A set destroyed before that removes its temporaries and the folders it created (while
// they are empty), so a failed run leaves nothing behind; the signal handlers do the same for an
// interrupted one.
class OutputSet {
 public:
  // Creates `dir` and its missing parents if needed and proves it can be written (with an
  // exclusive probe file), and that none of `names` is in the way as a folder. Throws UsageError
  // naming the folder and, from the system, the reason.
  OutputSet(std::string dir, const std::vector<std::string>& names);
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;
  ~OutputSet();

  // The rows' bytes: 4 a pixel (blue, green, red, unused), written as an 8-bit RGB PNG, or 1 a
  // pixel, written as an 8-bit grey one.
  enum class Pixels { Bgrx32, Grey8 };

  // Writes `height` rows of `width` pixels in `format`, `stride` bytes apart, as a PNG to the
  // temporary of `name`. UsageError naming the file and the reason (the system's, for a failed
  // write: "No space left on device").
  void AddPng(const std::string& name, std::int32_t width, std::int32_t height,
              const std::uint8_t* pixels, std::size_t stride, Pixels format = Pixels::Bgrx32);

  // Renames every picture into place, in the order added, with the signals held back so that the
  // set is renamed whole; their final paths.
  std::vector<std::string> Commit();

 private:
  struct Pending {
    std::string temporary, final;
    std::unique_ptr<PendingFile> record;  // removed on a signal while recorded
  };
  std::string dir_;
  std::vector<Pending> pending_;
  bool committed_ = false;
};

}  // namespace render
