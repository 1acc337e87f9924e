// A host that paints a picture of unknown length, a line at a time as a decoder produces them,
// through a small window, and saves it to a grey PNG row by row as the picture hands finished rows
// out (VantorLib::PngWriter, which writes the height once the signal has ended). Its memory
// depends on the window and the width, never on the length.
//
//   vantor_example_stream [--help] OUTPUT.png [LINES [WINDOW_LINES]]
//
// LINES is how long the generated signal lasts (default 20000): the picture and the file are never
// told. Exit status: 0 when the whole picture was written, 2 for a bad command line, 1 for any
// other failure, reported on stderr (nothing is left at OUTPUT.png, nor a temporary beside it).
#include <VantorLibCpp/VantorLibCpp.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t kColumns = 512;     // pixels a row, one sample a column
constexpr std::int32_t kRasterHeight = 2;  // pixel rows a line

// The decoder's stand-in: line `line` of a generated pass, one value a column on a 0-to-1 scale:
// a sync block of four bars, then slanted stripes whose contrast drifts slowly from line to line.
void DecodeLine(std::int64_t line, std::vector<double>& samples) {
  const double t = static_cast<double>(line);
  const double contrast = 0.2 + 0.2 * std::abs(std::fmod(t / 2000.0, 2.0) - 1.0);
  for (std::size_t c = 0; c < samples.size(); ++c) {
    const double u = (static_cast<double>(c) + 0.5 * t) / 96.0;
    const double stripe = 4.0 * std::abs(u - std::floor(u + 0.5)) - 1.0;  // triangle, -1 to 1
    samples[c] = c < 32 ? static_cast<double>((c / 4) % 2) : 0.5 + contrast * stripe;
  }
}

// A whole number in [lo, hi] from the command line, or exit status 2 naming it.
std::int64_t Count(const char* name, const char* text, std::int64_t lo, std::int64_t hi) {
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < lo || value > hi) {
    std::fprintf(stderr, "vantor_example_stream: %s '%s' is not a whole number from %lld to %lld\n",
                 name, text, static_cast<long long>(lo), static_cast<long long>(hi));
    std::exit(2);
  }
  return value;
}

constexpr const char* kUsage =
    "usage: vantor_example_stream [--help] OUTPUT.png [LINES [WINDOW_LINES]]\n"
    "Paints a generated signal of LINES lines (default 20000) through a window of WINDOW_LINES\n"
    "lines (default 16) and saves it as a grey PNG as its rows are finished.\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> words;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (options && word == "--") {
      options = false;
    } else if (options && (word == "--help" || word == "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (options && word.size() > 1 && word[0] == '-') {
      std::fprintf(stderr, "vantor_example_stream: unknown option '%s'\n%s", argv[i], kUsage);
      return 2;
    } else {
      words.push_back(argv[i]);
    }
  }
  if (words.empty() || words.size() > 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string path = words[0];
  // A PNG holds at most 2^31 - 1 rows: a longer signal would fail at its last row.
  const std::int64_t lines =
      words.size() > 1 ? Count("LINES", words[1], 1, VantorLib::PngWriter::kMaxRows / kRasterHeight)
                       : 20000;
  const auto window = static_cast<std::int32_t>(
      words.size() > 2 ? Count("WINDOW_LINES", words[2], 1, 1 << 20) : 16);

  try {
    // A Gaussian spot (7 x 7 cells); sample values are divided by its flat-field gain so a
    // uniform area shows its own level.
    const VantorLib::Aperture spot = VantorLib::GaussianAperture(1.0);
    const double gain = VantorLib::FlatFieldGain(spot, kRasterHeight);
    // One accumulator plane, a window of `window` lines (and the rows a spot reaches beyond it).
    VantorLib::Picture picture(spot, kColumns, kRasterHeight, window, VantorLib::Arithmetic::Float,
                               VantorLib::Channels::Grey);

    // The file, of no length yet: its height is written when it is closed. zlib's fastest level,
    // so that a long pass is compressed as fast as it is painted. Rows arrive finished, top to
    // bottom, each exactly once, `kColumns` bytes in Grey8: straight into the file. An exception
    // thrown there stops the hand-out and reaches the catch below, and the writer's end removes
    // its temporary.
    VantorLib::PngWriter png(path, kColumns, VantorLib::RowLayout::Grey8, 1);
    const VantorLib::Picture::RowSink sink = png.Sink();

    std::vector<double> samples(kColumns);
    std::int64_t line = 0;
    for (; line < lines; ++line) {  // the decoder's loop: until the signal ends
      // Lines FirstOpenLine() .. FirstOpenLine() + WindowLines() - 1 are open for painting. A
      // decoder that never goes back could finish each line as soon as it is painted; this one
      // keeps the window open (a late sync correction could repaint any of it) and finishes the
      // oldest line only when the next would fall past the window. Its rows go out now.
      if (line >= picture.FirstOpenLine() + picture.WindowLines()) {
        picture.FinishLines(line - picture.WindowLines() + 1, VantorLib::RowLayout::Grey8, sink);
      }
      DecodeLine(line, samples);
      for (double& s : samples) s /= gain;
      picture.PaintLine(line, 0, samples.data(), samples.size());  // one spot a column
    }
    // The signal ended after `line` lines: the rest of the rows, down to line * kRasterHeight.
    picture.Finish(line, VantorLib::RowLayout::Grey8, sink);
    png.Close();
    std::printf("%s: %d x %lld grey, %lld lines through a window of %d\n", path.c_str(), kColumns,
                static_cast<long long>(line * kRasterHeight), static_cast<long long>(line), window);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vantor_example_stream: %s: %s\n", path.c_str(), e.what());
    return 1;
  }
}
