// The command line of vantor-render, and the one table of its options that the parser, --help and
// the manual page are all made from.
#pragma once

#include "render/Picture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace render {

enum class Variant { Float, Fixed, Both };

struct ApertureSpec {
  enum class Shape { Gaussian, Disk, Box } shape = Shape::Gaussian;
  double sigma = 1.5;   // gaussian
  double radius = 2.0;  // disk
  std::int32_t boxWidth = 3, boxHeight = 3;
  std::string text = "gaussian:1.5";
};

struct Options {
  std::string input;  // empty: the built-in test card
  std::int32_t lines = 120;
  std::int32_t samples = 160;
  std::int32_t rasterHeight = 4;
  std::int32_t levels = 256;
  ApertureSpec aperture;
  Variant variant = Variant::Both;
  std::int32_t frames = 10;
  std::string outDir = "render";
  std::uint64_t maxPixels = std::uint64_t{1} << 26;  // of an input picture
  std::uint64_t maxMemoryMiB = 1024;                 // every large buffer of a run, together
  bool stretch = false;  // fill the raster instead of keeping the aspect ratio
  bool grey = false;     // paint and write grey pictures: the luma of the input
  Colour background;     // under transparent areas, and around a fitted picture
  std::string backgroundText = "000000";
  bool quiet = false;
  bool help = false;
  bool version = false;
};

// Throws UsageError naming the option and the problem.
Options ParseOptions(int argc, const char* const* argv);

// What --help and the manual page say, from the same table and paragraphs.
struct OptionDoc {
  std::string positional;  // "INPUT" for the option that is also the positional argument
  std::string shortName;   // "-o", or empty
  std::string longName;    // "--out"
  std::string value;       // "DIR", or empty for a switch
  std::string help;        // one paragraph, its default filled in (joined by kNoBreak)
};

// Joins two words of a text that a line is never broken between ("default 120"): a space in
// --help, an unbreakable space in the manual page.
inline constexpr char kNoBreak = '\x1f';

struct Documentation {
  std::string name;                      // "vantor-render"
  std::string summary;                   // one line, lower case, no full stop
  std::string usage;                     // "[options] [--] [INPUT]"
  std::vector<std::string> description;  // paragraphs
  std::vector<OptionDoc> options;
  std::vector<std::string> exitStatus;  // paragraphs
};

const Documentation& Doc();

// The --help text, wrapped to 80 columns.
std::string HelpText();

// The manual page, in roff (man macros); `version` names the release in its header.
std::string ManPage(const std::string& version);

}  // namespace render
