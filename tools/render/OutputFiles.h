// Writing the pictures: all or none, and never through a file someone else planted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace render {

// The output folder and the pictures written into it. Each picture goes first to a temporary file
// of its own, created exclusively under an unpredictable name (mkstemp: O_CREAT | O_EXCL, so a
// symlink planted there is never followed); Commit() renames them all into place once all are
// written, and a set destroyed before that removes its temporaries, so a failed run leaves no
// file behind.
class OutputSet {
 public:
  // Creates `dir` if needed and proves it can be written (with an exclusive probe file), and that
  // none of `names` is in the way as a folder. Throws UsageError naming the folder.
  OutputSet(std::string dir, const std::vector<std::string>& names);
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;
  ~OutputSet();

  // Writes 8-bit RGB rows (3 bytes a pixel) as a PNG to the temporary of `name`.
  void AddPng(const std::string& name, std::int32_t width, std::int32_t height,
              const std::vector<std::uint8_t>& rgb);

  // Renames every picture into place, in the order added; their final paths.
  std::vector<std::string> Commit();

 private:
  struct Pending {
    std::string temporary, final;
  };
  std::string dir_;
  std::vector<Pending> pending_;
};

}  // namespace render
