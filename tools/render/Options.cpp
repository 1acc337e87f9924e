#include "render/Options.h"

#include "render/Picture.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace render {

namespace {

std::int32_t ParseInt(const std::string& option, const std::string& text, std::int64_t lo,
                      std::int64_t hi) {
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno == ERANGE) {
    throw UsageError(option + ": '" + text + "' is not a whole number");
  }
  if (value < lo || value > hi) {
    throw UsageError(option + ": " + text + " is out of range (" + std::to_string(lo) + " to " +
                     std::to_string(hi) + ")");
  }
  return static_cast<std::int32_t>(value);
}

double ParsePositive(const std::string& option, const std::string& text, double hi) {
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(value)) {
    throw UsageError(option + ": '" + text + "' is not a number");
  }
  if (!(value > 0.0) || value > hi) {
    throw UsageError(option + ": " + text + " is out of range (above 0, at most " +
                     std::to_string(static_cast<int>(hi)) + ")");
  }
  return value;
}

ApertureSpec ParseAperture(const std::string& text) {
  const std::string option = "--aperture";
  ApertureSpec spec;
  spec.text = text;
  const auto colon = text.find(':');
  const std::string shape = text.substr(0, colon);
  const std::string value = colon == std::string::npos ? "" : text.substr(colon + 1);
  if (shape == "gaussian") {
    spec.shape = ApertureSpec::Shape::Gaussian;
    spec.sigma = ParsePositive(option + " gaussian:SIGMA", value, 64);
  } else if (shape == "disk") {
    spec.shape = ApertureSpec::Shape::Disk;
    spec.radius = ParsePositive(option + " disk:RADIUS", value, 128);
  } else if (shape == "box") {
    spec.shape = ApertureSpec::Shape::Box;
    const auto x = value.find('x');
    if (x == std::string::npos) throw UsageError(option + ": '" + text + "' is not box:WxH");
    spec.boxWidth = ParseInt(option + " box:WxH", value.substr(0, x), 1, 256);
    spec.boxHeight = ParseInt(option + " box:WxH", value.substr(x + 1), 1, 256);
  } else {
    throw UsageError(option + ": unknown shape '" + text +
                     "' (gaussian:SIGMA, disk:RADIUS or box:WxH)");
  }
  return spec;
}

}  // namespace

namespace {

Colour ParseColour(const std::string& option, const std::string& text) {
  Colour colour;
  const bool hex =
      text.size() == 6 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
  if (!hex) throw UsageError(option + ": '" + text + "' is not a colour RRGGBB (hexadecimal)");
  for (int c = 0; c < 3; ++c) {
    colour.rgb[c] = std::stoi(text.substr(static_cast<std::size_t>(2 * c), 2), nullptr, 16) / 255.0;
  }
  return colour;
}

}  // namespace

Options ParseOptions(int argc, const char* const* argv) {
  Options o;
  constexpr std::int64_t kMaxInt = std::numeric_limits<std::int32_t>::max();
  // Options that take a value, in their long form; -o is --out.
  static const char* const kValued[] = {
      "--input",   "--lines",  "--samples", "--raster-height", "--levels",    "--aperture",
      "--variant", "--frames", "--out",     "--max-pixels",    "--background"};
  // The switches, which take no value.
  const struct {
    const char* name;
    const char* shortName;
    bool Options::*flag;
  } kSwitches[] = {{"--help", "-h", &Options::help},
                   {"--version", nullptr, &Options::version},
                   {"--quiet", "-q", &Options::quiet},
                   {"--stretch", nullptr, &Options::stretch}};
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      // The one positional argument: the input picture.
      if (!o.input.empty()) throw UsageError("unexpected argument '" + arg + "' (see --help)");
      if (arg.empty()) throw UsageError("the input file name is empty");
      o.input = arg;
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    bool switched = false;
    for (const auto& sw : kSwitches) {
      if (arg == sw.name || (sw.shortName != nullptr && arg == sw.shortName)) {
        o.*sw.flag = true;
        switched = true;
      }
    }
    if (switched) continue;
    if (arg == "-o") arg = "--out";
    if (arg.rfind("--", 0) != 0) throw UsageError("unknown option '" + arg + "' (see --help)");
    std::string name = arg, value;
    if (const auto eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    } else {
      bool known = false;
      for (const char* valued : kValued) known = known || name == valued;
      if (!known) throw UsageError("unknown option '" + arg + "' (see --help)");
      if (i + 1 >= argc) throw UsageError(name + ": needs a value");
      value = argv[++i];
    }
    if (name == "--input") {
      if (value.empty()) throw UsageError("--input: needs a file name");
      o.input = value;
    } else if (name == "--lines") {
      o.lines = ParseInt(name, value, 1, kMaxInt);
    } else if (name == "--samples") {
      o.samples = ParseInt(name, value, 1, kMaxInt);
    } else if (name == "--raster-height") {
      o.rasterHeight = ParseInt(name, value, 1, kMaxInt);
    } else if (name == "--levels") {
      o.levels = ParseInt(name, value, 2, 65536);
    } else if (name == "--aperture") {
      o.aperture = ParseAperture(value);
    } else if (name == "--variant") {
      if (value == "float")
        o.variant = Variant::Float;
      else if (value == "fixed")
        o.variant = Variant::Fixed;
      else if (value == "both")
        o.variant = Variant::Both;
      else
        throw UsageError("--variant: '" + value + "' is not float, fixed or both");
    } else if (name == "--frames") {
      o.frames = ParseInt(name, value, 1, 100000);
    } else if (name == "--out") {
      if (value.empty()) throw UsageError("--out: needs a folder name");
      o.outDir = value;
    } else if (name == "--max-pixels") {
      o.maxPixels = static_cast<std::uint64_t>(ParseInt(name, value, 1, kMaxInt));
    } else if (name == "--background") {
      o.background = ParseColour(name, value);
      o.backgroundText = value;
    } else {
      throw UsageError("unknown option '" + name + "' (see --help)");
    }
  }
  return o;
}

const char* HelpText() {
  return R"(vantor-render: paints a picture through VantorLibCpp as a decoder's host would, and writes
what the host would show as PNG files.

The picture (a built-in test card, or INPUT) is fitted inside the raster, keeping its aspect
ratio (centred, the rest in the background colour), and resampled by area averaging to LINES rows
of SAMPLES x RASTER-HEIGHT elements. Along each line, neighbouring elements of equal colour form a
run, painted with one AddPixels call. Sample values are divided by the aperture's flat-field gain
(the sum of its weights over the raster height), so a uniform area shows its own colour.

Usage: vantor-render [options] [--] [INPUT]

  INPUT, --input FILE   PNG (8 or 16 bits) or JPEG picture to render (default: the built-in
                        test card); only regular files are read
  --max-pixels N        refuse an input of more than N pixels, before reading it
                        (default 67108864, 2^26)
  --stretch             fill the raster with the picture instead of keeping its aspect ratio
  --background RRGGBB   colour under transparent areas and around a fitted picture
                        (default 000000, black)
  --lines N             lines in the raster (default 120)
  --samples N           elements per line, in units of the raster height (default 160)
  --raster-height N     pixels per line, and columns per sample (default 4)
  --levels N            quantise each channel to N levels, 2 to 65536; fewer levels make
                        longer runs (default 256)
  --aperture SPEC       gaussian:SIGMA (sized to 3 sigma each side), disk:RADIUS or box:WxH,
                        peak weight 1.0 (default gaussian:1.5)
  --variant V           float, fixed or both (default both)
  --frames N            frames to time; the summary gives the median (default 10)
  -o, --out DIR         folder for float.png, fixed.png and, with both, difference.png
                        (default render; created if missing). All are written, or none.
  -q, --quiet           print nothing but errors
  --version             the tool's and the library's version
  -h, --help            this text
  --                    ends the options: what follows is INPUT

Exit status: 0 on success, 2 for a bad option, input, geometry or output folder, or a picture
too large for memory (one line on stderr says which), 1 for anything else.
)";
}

}  // namespace render
