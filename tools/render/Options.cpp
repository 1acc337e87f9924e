/*
 * Turns the command line into an Options value, and the same options into the --help text and the
 * manual page. ParseOptions looks each option up in kEntries, whose small functions check a value
 * with the Parse helpers and store it; a bad word or value leaves as a UsageError. Doc joins that
 * table, its defaults filled in, with the prose paragraphs into one Documentation, which HelpText
 * wraps with Fill and ManPage escapes with Roff. Doc marks spaces that must not break a line with
 * kNoBreak, and both writers have to turn the mark back into a space.
 */
#include "render/Options.h"

#include "render/Picture.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace render {

namespace {

// Reads the whole of `text` as a decimal number from `lo` to `hi`, both included. Base 10 is
// fixed, so "0x10" stops at the x and is refused, while strtoll itself lets leading blanks and a
// plus sign pass. `option` serves only to begin the message.
std::int32_t ParseInt(const std::string& option, const std::string& text, std::int64_t lo,
                      std::int64_t hi) {
  // strtoll sets errno on overflow but does not clear it on success, so an ERANGE left by an
  // earlier call would make a good number look bad.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // An empty text needs its own test: strtoll finds no digits there, yet `end` points at the
  // terminating null just as after a complete number. For "12a" `end` stops at the a, and the text
  // is refused.
  if (text.empty() || *end != '\0' || errno == ERANGE) {
    throw UsageError(option + ": '" + text + "' is not a whole number");
  }
  if (value < lo || value > hi) {
    throw UsageError(option + ": " + text + " is out of range (" + std::to_string(lo) + " to " +
                     std::to_string(hi) + ")");
  }
  // The cast loses nothing as long as `hi` fits 32 bits; the largest that callers here pass is
  // kMaxInt, and their `lo` is 1 or 2.
  return static_cast<std::int32_t>(value);
}

// The counterpart of ParseInt for real numbers: above 0 and up to `hi`, which is itself allowed.
// `hi` should be a whole number, because the message prints it as an int.
double ParsePositive(const std::string& option, const std::string& text, double hi) {
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // strtod also reads "inf" and "nan", which only the isfinite test turns away. ERANGE covers a
  // number too large for a double and may also cover one too close to zero.
  if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(value)) {
    throw UsageError(option + ": '" + text + "' is not a number");
  }
  if (!(value > 0.0) || value > hi) {
    throw UsageError(option + ": " + text + " is out of range (above 0, at most " +
                     std::to_string(static_cast<int>(hi)) + ")");
  }
  return value;
}

// Splits SHAPE:VALUE at the first colon and fills only the fields of the shape named. The number
// has to be positive and at most 64 for sigma, 128 for the radius and 256 for either side of a
// box.
ApertureSpec ParseAperture(const std::string& text) {
  const std::string option = "--aperture";
  ApertureSpec spec;
  // The text is kept as typed because the table prints the default aperture from it.
  spec.text = text;
  const auto colon = text.find(':');
  const std::string shape = text.substr(0, colon);
  // Without a colon the value is empty and the shape is the whole text, so a bare "disk" gets as
  // far as ParsePositive and is refused there as not a number.
  const std::string value = colon == std::string::npos ? "" : text.substr(colon + 1);
  if (shape == "gaussian") {
    spec.shape = ApertureSpec::Shape::Gaussian;
    spec.sigma = ParsePositive(option + " gaussian:SIGMA", value, 64);
  } else if (shape == "disk") {
    spec.shape = ApertureSpec::Shape::Disk;
    spec.radius = ParsePositive(option + " disk:RADIUS", value, 128);
  } else if (shape == "box") {
    spec.shape = ApertureSpec::Shape::Box;
    // The first x divides width from height: "3x5" gives 3 and 5, while "3x5x7" leaves "5x7" for
    // the height, which ParseInt refuses.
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

// Maps each pair of hexadecimal digits to a channel from 0.0 to 1.0, red first: "ff8000" gives
// 255/255 = 1.0, 128/255 = about 0.502 and 0.0.
Colour ParseColour(const std::string& option, const std::string& text) {
  Colour colour;
  const bool hex =
      text.size() == 6 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
  // With exactly six hexadecimal digits assured here, the stoi calls below cannot throw; stoi
  // alone would take a sign or a 0x prefix.
  if (!hex) throw UsageError(option + ": '" + text + "' is not a colour RRGGBB (hexadecimal)");
  for (int c = 0; c < 3; ++c) {
    colour.rgb[c] = std::stoi(text.substr(static_cast<std::size_t>(2 * c), 2), nullptr, 16) / 255.0;
  }
  return colour;
}

}  // namespace

namespace {

// The upper limit for options bounded only by their type. Each such value fits 32 bits alone, but
// a product need not: 50000 lines of 50000 pixels make 2,500,000,000 rows, so extents must be
// multiplied in a wider type.
constexpr std::int64_t kMaxInt = std::numeric_limits<std::int32_t>::max();

// The one table of options. The parser, --help and the manual page are all made from it, so none
// of them can name an option the others lack. "{}" in a help text stands for the default.
struct Entry {
  const char* positional;  // the positional argument this option also is, or nullptr
  const char* shortName;   // or nullptr
  const char* longName;
  const char* value;  // the value's name, or nullptr for a switch
  const char* help;
  // At most one of `apply` and `flag` is set in a row, and that choice decides whether
  // ParseOptions takes a value. The "--" row has neither: it is there for the documentation alone.
  void (*apply)(Options&, const std::string& name, const std::string& value);  // valued options
  bool Options::*flag;                                                         // switches
  // Gives the text for "{}" when called with default Options. It is nullptr where the help has no
  // "{}".
  std::string (*byDefault)(const Options&);
};

// The rows appear in --help and the manual page in this order. The lambdas capture nothing, which
// is what lets them convert to the plain function pointers of Entry.
const Entry kEntries[] = {
    {"INPUT", nullptr, "--input", "FILE",
     "the picture to render: a PNG (8 or 16 bits a sample, any colour type) or, where the tool "
     "was built with libjpeg, a JPEG; only a regular file is read (default: the built-in test "
     "card)",
     [](Options& o, const std::string& name, const std::string& value) {
       // An empty `input` is how Options says that no picture was named, so an empty name must be
       // refused rather than stored.
       if (value.empty()) throw UsageError(name + ": needs a file name");
       o.input = value;
     },
     nullptr, nullptr},
    {nullptr, nullptr, "--max-pixels", "N",
     "refuse an input of more than N pixels, from its header, before reading on (default {})",
     [](Options& o, const std::string& name, const std::string& value) {
       o.maxPixels = static_cast<std::uint64_t>(ParseInt(name, value, 1, kMaxInt));
     },
     nullptr, [](const Options& o) { return std::to_string(o.maxPixels) + ", 2^26"; }},
    {nullptr, nullptr, "--max-memory", "MIB",
     "refuse a run whose large buffers would need more than MIB mebibytes together: the "
     "library's picture window, the images, the element grid and its runs, the input picture and "
     "what "
     "its decoder keeps, each counted before it is built (default {})",
     [](Options& o, const std::string& name, const std::string& value) {
       o.maxMemoryMiB = static_cast<std::uint64_t>(ParseInt(name, value, 1, kMaxInt));
     },
     nullptr, [](const Options& o) { return std::to_string(o.maxMemoryMiB); }},
    {nullptr, nullptr, "--stretch", nullptr,
     "fill the raster with the picture instead of keeping its aspect ratio", nullptr,
     &Options::stretch, nullptr},
    {nullptr, nullptr, "--background", "RRGGBB",
     "colour under transparent areas and around a fitted picture (default {})",
     [](Options& o, const std::string& name, const std::string& value) {
       // ParseColour throws before either field changes, so the colour and its text stay in step.
       o.background = ParseColour(name, value);
       o.backgroundText = value;
     },
     nullptr, [](const Options& o) { return o.backgroundText + ", black"; }},
    {nullptr, nullptr, "--lines", "N", "lines in the raster (default {})",
     [](Options& o, const std::string& name, const std::string& value) {
       o.lines = ParseInt(name, value, 1, kMaxInt);
     },
     nullptr, [](const Options& o) { return std::to_string(o.lines); }},
    {nullptr, nullptr, "--samples", "N",
     "elements per line, in units of the raster height (default {})",
     [](Options& o, const std::string& name, const std::string& value) {
       o.samples = ParseInt(name, value, 1, kMaxInt);
     },
     nullptr, [](const Options& o) { return std::to_string(o.samples); }},
    {nullptr, nullptr, "--raster-height", "N",
     "pixels per line, and columns per sample (default {})",
     [](Options& o, const std::string& name, const std::string& value) {
       o.rasterHeight = ParseInt(name, value, 1, kMaxInt);
     },
     nullptr, [](const Options& o) { return std::to_string(o.rasterHeight); }},
    {nullptr, nullptr, "--levels", "N",
     "quantise each channel to N levels, 2 to 65536; fewer levels make longer runs (default {})",
     [](Options& o, const std::string& name, const std::string& value) {
       o.levels = ParseInt(name, value, 2, 65536);
     },
     nullptr, [](const Options& o) { return std::to_string(o.levels); }},
    {nullptr, nullptr, "--aperture", "SPEC",
     "gaussian:SIGMA (sized to 3 sigma each side), disk:RADIUS or box:WxH, peak weight 1.0 "
     "(default {})",
     [](Options& o, const std::string&, const std::string& value) {
       // The option's name is not needed here: ParseAperture puts its own into its messages.
       o.aperture = ParseAperture(value);
     },
     nullptr, [](const Options& o) { return o.aperture.text; }},
    {nullptr, nullptr, "--variant", "V", "float, fixed or both (default {})",
     [](Options& o, const std::string& name, const std::string& value) {
       if (value == "float")
         o.variant = Variant::Float;
       else if (value == "fixed")
         o.variant = Variant::Fixed;
       else if (value == "both")
         o.variant = Variant::Both;
       else
         throw UsageError(name + ": '" + value + "' is not float, fixed or both");
     },
     nullptr, [](const Options&) { return std::string("both"); }},
    {nullptr, nullptr, "--grey", nullptr,
     "paint grey pictures, one value a sample: the luma of the input, 0.299 R + 0.587 G + "
     "0.114 B (Rec. 601 weights); the PNGs written, the difference picture too, are 8-bit grey",
     nullptr, &Options::grey, nullptr},
    {nullptr, nullptr, "--frames", "N",
     "frames to time, 1 to 100000; the summary gives the median (default {})",
     [](Options& o, const std::string& name, const std::string& value) {
       o.frames = ParseInt(name, value, 1, 100000);
     },
     nullptr, [](const Options& o) { return std::to_string(o.frames); }},
    {nullptr, "-o", "--out", "DIR",
     "folder for float.png, fixed.png and, with both, difference.png, created if missing; all "
     "are written, or none (default {})",
     [](Options& o, const std::string& name, const std::string& value) {
       if (value.empty()) throw UsageError(name + ": needs a folder name");
       o.outDir = value;
     },
     nullptr, [](const Options& o) { return o.outDir; }},
    {nullptr, "-q", "--quiet", nullptr, "print nothing but errors", nullptr, &Options::quiet,
     nullptr},
    {nullptr, nullptr, "--version", nullptr,
     "print the tool's version, the library's, and the set of kernels the library chose for "
     "this processor",
     nullptr, &Options::version, nullptr},
    {nullptr, "-h", "--help", nullptr, "print this text", nullptr, &Options::help, nullptr},
    {nullptr, nullptr, "--", nullptr, "ends the options: what follows is INPUT", nullptr, nullptr,
     nullptr},
};

std::string UnknownOption(const std::string& arg) {
  return "unknown option '" + arg + "' (see --help)";
}

}  // namespace

// Walks the words from left to right, starting after the program's name. A repeated option simply
// overwrites its earlier value. The result is local, so a UsageError leaves the caller with no
// half-filled Options.
Options ParseOptions(int argc, const char* const* argv) {
  Options o;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-" counts as a file name, not an option. After "--" every word lands here, so a
    // picture called "-x.png" can be given as "-- -x.png".
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      // The one positional argument: the input picture.
      if (!o.input.empty()) throw UsageError("unexpected argument '" + arg + "' (see --help)");
      // This must be refused here: stored as the input, an empty name would look like none given,
      // and a second positional argument would then pass the check above.
      if (arg.empty()) throw UsageError("the input file name is empty");
      o.input = arg;
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // A long option may carry its value after '='; a short one is a word of its own.
    const bool isLong = arg.rfind("--", 0) == 0;
    // For "--lines=5" `eq` is 7, giving "--lines" and later "5". Only the first '=' divides, so a
    // value may contain more of them. "-o=x" is not divided and ends as an unknown option.
    const auto eq = isLong ? arg.find('=') : std::string::npos;
    const std::string given = arg.substr(0, eq);
    const Entry* entry = nullptr;
    for (const Entry& e : kEntries) {
      // The row still has to be skipped: "--=x" is not equal to "--" above, but its name part is,
      // and a match would lead to a call through a null `apply`.
      if (e.apply == nullptr && e.flag == nullptr) continue;  // "--", handled above
      if (given == e.longName || (e.shortName != nullptr && given == e.shortName)) entry = &e;
    }
    if (entry == nullptr) throw UsageError(UnknownOption(isLong ? given : arg));
    // Messages use the long name even when the short one was typed: a final "-o" reports "--out:
    // needs a value".
    const std::string name = entry->longName;
    if (entry->flag != nullptr) {
      if (eq != std::string::npos) throw UsageError(name + ": takes no value");
      o.*entry->flag = true;
      continue;
    }
    std::string value;
    if (eq != std::string::npos) {
      value = arg.substr(eq + 1);
    } else {
      // The next word is taken as the value whatever it looks like, so "--lines -5" ends in a
      // range error for -5, not in an unknown option. The increment keeps the loop from reading
      // that word again.
      if (i + 1 >= argc) throw UsageError(name + ": needs a value");
      value = argv[++i];
    }
    entry->apply(o, name, value);
  }
  return o;
}

// Built on the first call and kept for the rest of the run, so the reference stays valid and both
// writers see the same text.
const Documentation& Doc() {
  static const Documentation doc = [] {
    Documentation d;
    d.name = "vantor-render";
    d.summary = "paint a picture through VantorLibCpp as a decoder's host would";
    d.usage = "[options] [--] [INPUT]";
    d.description = {
        "vantor-render paints a picture through VantorLibCpp as a decoder's host would, and "
        "writes what the host would show as PNG files.",
        "The picture (a built-in test card, or INPUT) is fitted inside the raster, keeping its "
        "aspect ratio (centred, the rest in the background colour), and resampled by area "
        "averaging to LINES rows of SAMPLES x RASTER-HEIGHT elements. Along each line, "
        "neighbouring elements of equal colour form a run, painted into a VantorLib::Picture "
        "with one Paint call at the line and column where it starts; each line's finished rows "
        "are collected as the picture hands them out. The pictures written are the picture "
        "itself, SAMPLES x RASTER-HEIGHT columns by LINES x RASTER-HEIGHT rows, without margins. "
        "Sample values are divided by the aperture's flat-field gain (the sum of its weights over "
        "the raster height), so a uniform area shows its own colour.",
        "Every picture is rendered before any is written. Each is written to a temporary file of "
        "its own in DIR, created exclusively under an unpredictable name, and all are renamed "
        "into place together once all are written. A failure removes the temporaries, and the "
        "folder if this run created it and it is still empty; so does SIGINT, SIGTERM, SIGHUP or "
        "SIGQUIT (or SIGPIPE or SIGXFSZ, which its own writes can raise), after which the tool "
        "dies by that signal. A failed write names the system's "
        "reason, such as \"No space left on device\".",
        "No input or option makes the tool run away: an input of more than --max-pixels pixels "
        "is refused from its header; a PNG's ancillary chunks other than transparency are "
        "skipped unread; a JPEG of more than 1000 scans, a damaged one (any libjpeg warning of "
        "corrupt or missing data) and a CMYK one are refused; and every large buffer of the run "
        "is counted against --max-memory before it is built.",
    };
    // Default-constructed just as in ParseOptions, so the defaults documented are the ones a run
    // starts from.
    const Options defaults;
    for (const Entry& e : kEntries) {
      std::string help = e.help;
      // Only the first "{}" of a help text is replaced, so a row can show one default.
      if (const auto at = help.find("{}"); at != std::string::npos && e.byDefault != nullptr) {
        std::string value = e.byDefault(defaults);
        // Spaces inside the default become kNoBreak, so that "67108864, 2^26", say, would stay on
        // one line.
        std::replace(value.begin(), value.end(), ' ', kNoBreak);
        help.replace(at, 2, value);
        if (at > 0 && help[at - 1] == ' ') help[at - 1] = kNoBreak;  // "default 120"
      }
      // A std::string must not be built from a null pointer, so missing names become empty
      // strings, and that is what Label and ManPage test for.
      d.options.push_back({e.positional ? e.positional : "", e.shortName ? e.shortName : "",
                           e.longName, e.value ? e.value : "", help});
    }
    d.exitStatus = {
        "0 on success; 2 for a bad option, input, geometry or output folder, a run over its "
        "memory budget, a picture too large for memory, or a VANTOR_ONLY naming a kernel set "
        "this processor or build lacks (one line on standard error says "
        "which); 1 for anything else. On SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE or SIGXFSZ the "
        "tool cleans up and dies by that signal.",
    };
    return d;
  }();
  return doc;
}

namespace {

// Words of `text` filled into lines of at most `width` columns after `indent` spaces; the first
// line's indent is left to the caller when `firstDone` columns are already used.
std::string Fill(const std::string& text, std::size_t indent, std::size_t width,
                 std::size_t firstDone) {
  std::string out;
  std::size_t column = firstDone;
  bool lineEmpty = true;
  std::size_t at = 0;
  while (at < text.size()) {
    // After the last word find gives npos, which min turns into the text's length; `at` then
    // passes the end and the loop stops.
    const std::size_t end = std::min(text.find(' ', at), text.size());
    const std::string word = text.substr(at, end - at);
    at = end + 1;
    // Two spaces in a row give an empty word, so runs of spaces shrink to one.
    if (word.empty()) continue;
    // The 1 is the space before the word: with a width of 79 and 70 columns used, a word of 8
    // still fits and one of 9 moves down. A word wider than the line is put on a line of its own,
    // never split.
    if (!lineEmpty && column + 1 + word.size() > width) {
      out += '\n';
      column = 0;
      lineEmpty = true;
    }
    // Padding waits for a line's first word, so no line consists of spaces alone. When the caller
    // has already used `indent` columns, nothing is added.
    if (lineEmpty && column < indent) {
      out.append(indent - column, ' ');
      column = indent;
    } else if (!lineEmpty) {
      out += ' ';
      ++column;
    }
    // kNoBreak becomes a space only now, after the text was split at real spaces. It counts as one
    // column, so word.size() remains the printed width.
    for (const char c : word) out += c == kNoBreak ? ' ' : c;
    column += word.size();
    lineEmpty = false;
  }
  return out + '\n';
}

// Builds the left column of --help, such as "-o, --out DIR" or "INPUT, --input FILE".
std::string Label(const OptionDoc& o) {
  std::string label;
  if (!o.positional.empty()) label += o.positional + ", ";
  if (!o.shortName.empty()) label += o.shortName + ", ";
  label += o.longName;
  if (!o.value.empty()) label += " " + o.value;
  return label;
}

// Text as roff: backslashes and hyphens escaped (a hyphen in an option is a minus sign to
// copy and paste), and a line never starting with a control character.
std::string Roff(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else if (c == kNoBreak)
      out += "\\ ";
    else
      out += c;
  }
  // The guard goes in after the loop, since its own backslash must not be escaped. Only the start
  // of the text is checked, so `text` must hold no line breaks of its own.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

}  // namespace

std::string HelpText() {
  constexpr std::size_t kWidth = 79, kIndent = 24;
  const Documentation& d = Doc();
  // The first paragraph stands above the usage line and the others below it, so the description
  // must never be empty.
  std::string text =
      Fill(d.description[0], 0, kWidth, 0) + "\nUsage: " + d.name + " " + d.usage + "\n\n";
  for (std::size_t p = 1; p < d.description.size(); ++p) {
    text += Fill(d.description[p], 0, kWidth, 0) + "\n";
  }
  text += "Options:\n";
  for (const OptionDoc& o : d.options) {
    const std::string label = "  " + Label(o);
    // A label of up to 22 characters, its two leading spaces included, shares the line with its
    // help and keeps at least two spaces between them. "  --background RRGGBB" has 21 and gets 3.
    // A longer one takes its own line, and Fill then indents the help from column 0.
    if (label.size() + 1 < kIndent) {
      text +=
          label + std::string(kIndent - label.size(), ' ') + Fill(o.help, kIndent, kWidth, kIndent);
    } else {
      text += label + "\n" + Fill(o.help, kIndent, kWidth, 0);
    }
  }
  text += "\nExit status: ";
  // 13 is the length of "Exit status: ", already on the line. That holds for the first paragraph
  // only, and the list has just one.
  for (const std::string& p : d.exitStatus) text += Fill(p, 0, kWidth, 13);
  return text;
}

// Everything from Doc or `version` goes through Roff, while requests and font changes are written
// around it; passed through Roff, their backslashes would be escaped and print as text.
std::string ManPage(const std::string& version) {
  const Documentation& d = Doc();
  std::string page = ".\\\" The manual page of " + d.name +
                     ", made from its option table at build time.\n"
                     ".TH VANTOR\\-RENDER 1 \"\" \"" +
                     Roff(d.name + " " + version) + "\" \"User Commands\"\n";
  page += ".SH NAME\n" + Roff(d.name) + " \\- " + Roff(d.summary) + "\n";
  // The synopsis is spelled out here with its fonts and does not use `usage`, so a change to that
  // string needs the same change here.
  page +=
      ".SH SYNOPSIS\n.B " + Roff(d.name) + "\n[\\fIoptions\\fR] [\\fB\\-\\-\\fR] [\\fIINPUT\\fR]\n";
  page += ".SH DESCRIPTION\n";
  for (std::size_t p = 0; p < d.description.size(); ++p) {
    if (p > 0) page += ".PP\n";
    page += Roff(d.description[p]) + "\n";
  }
  page += ".SH OPTIONS\n";
  for (const OptionDoc& o : d.options) {
    std::string label;
    if (!o.positional.empty()) label += "\\fI" + Roff(o.positional) + "\\fR, ";
    if (!o.shortName.empty()) label += "\\fB" + Roff(o.shortName) + "\\fR, ";
    label += "\\fB" + Roff(o.longName) + "\\fR";
    if (!o.value.empty()) label += " \\fI" + Roff(o.value) + "\\fR";
    // .TP takes the next line as the tag and what follows as its indented text, so label and help
    // must each stay on their own line.
    page += ".TP\n" + label + "\n" + Roff(o.help) + "\n";
  }
  page += ".SH \"EXIT STATUS\"\n";
  for (const std::string& p : d.exitStatus) page += Roff(p) + "\n";
  page += ".SH \"SEE ALSO\"\nThe README of VantorLibCpp, which shows the smallest host.\n";
  return page;
}

}  // namespace render
