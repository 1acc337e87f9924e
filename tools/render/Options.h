// The command line of vantor-render.
#pragma once

#include "render/Picture.h"

#include <cstdint>
#include <string>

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
  bool stretch = false;  // fill the raster instead of keeping the aspect ratio
  Colour background;     // under transparent areas, and around a fitted picture
  std::string backgroundText = "000000";
  bool quiet = false;
  bool help = false;
  bool version = false;
};

// Throws UsageError naming the option and the problem.
Options ParseOptions(int argc, const char* const* argv);

const char* HelpText();

}  // namespace render
