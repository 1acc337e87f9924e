// Writes vantor-render's manual page, made from the same option table and paragraphs as its
// --help, to the file named on the command line. Run by the build; the page is installed.
#include "render/Options.h"

#include <cstdio>
#include <fstream>

#if !defined(VANTOR_RENDER_VERSION)
#error "VANTOR_RENDER_VERSION: the project's version, set by the build"
#endif

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.1\n", argv[0]);
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << render::ManPage(VANTOR_RENDER_VERSION);
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: %s cannot be written\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
