// A host that paints a picture of unknown length, a line at a time as a decoder produces them,
// through a small window, and writes it to a grey PNG row by row as the picture hands finished rows
// out. Its memory depends on the window and the width, never on the length.
//
//   vantor_example_stream OUTPUT.png [LINES [WINDOW_LINES]]     (defaults: 20000 lines, 16)
//
// Exit status: 0 when the whole picture was written, 2 for a bad command line, 1 for any other
// failure, reported on stderr (a partial file is removed).
#include <VantorLibCpp/VantorLibCpp.h>

#include <png.h>

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

// A grey PNG written a row at a time; a file that is not closed complete is removed (a regular
// file only: never a device or a pipe given as the output). libpng reports errors by longjmp: the
// functions that call setjmp hold only plain objects, so leaving them that way skips no
// destructor.
class GreyPngFile {
 public:
  GreyPngFile(const std::string& path, std::uint32_t width, std::uint32_t height)
      : path_(path), height_(height) {
    std::error_code error;
    const std::filesystem::file_type type = std::filesystem::status(path, error).type();
    removable_ = type == std::filesystem::file_type::not_found ||
                 type == std::filesystem::file_type::regular;
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) throw std::runtime_error(std::strerror(errno));
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, &OnError, &OnWarning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
    if (info_ == nullptr || !Start(width, height)) {
      Discard();
      Fail("cannot start the PNG");
    }
  }
  GreyPngFile(const GreyPngFile&) = delete;
  GreyPngFile& operator=(const GreyPngFile&) = delete;
  ~GreyPngFile() { Discard(); }

  void WriteRow(const std::uint8_t* pixels) {
    if (!Row(pixels)) Fail("cannot write row " + std::to_string(rows_));
    ++rows_;
  }

  // Ends the file; a picture that handed out fewer or more rows than the header promised is an
  // error, not a short file.
  void Close() {
    if (rows_ != height_) {
      Fail(std::to_string(rows_) + " rows written, " + std::to_string(height_) + " promised");
    }
    if (!End()) Fail("cannot end the PNG");
    png_destroy_write_struct(&png_, &info_);
    std::FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0) {
      const std::string reason = std::strerror(errno);
      if (removable_) std::remove(path_.c_str());
      throw std::runtime_error("cannot write the file (" + reason + ")");
    }
  }

 private:
  static void OnError(png_structp png, png_const_charp message) {
    auto* self = static_cast<GreyPngFile*>(png_get_error_ptr(png));
    std::snprintf(self->message_, sizeof self->message_, "%s", message);
    std::longjmp(self->escape_, 1);
  }
  static void OnWarning(png_structp, png_const_charp) {}

  bool Start(std::uint32_t width, std::uint32_t height) {
    if (setjmp(escape_)) return false;
    png_init_io(png_, file_);
    png_set_IHDR(png_, info_, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // zlib's fastest level: a long pass is compressed as fast as it is painted.
    png_set_compression_level(png_, 1);
    png_write_info(png_, info_);
    return true;
  }
  bool Row(const std::uint8_t* pixels) {
    if (setjmp(escape_)) return false;
    png_write_row(png_, pixels);
    return true;
  }
  bool End() {
    if (setjmp(escape_)) return false;
    png_write_end(png_, nullptr);
    return true;
  }
  void Discard() {
    png_destroy_write_struct(&png_, &info_);
    if (file_ == nullptr) return;
    std::fclose(file_);
    file_ = nullptr;
    if (removable_) std::remove(path_.c_str());
  }
  [[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what +
                             (message_[0] != '\0' ? std::string(" (") + message_ + ")" : ""));
  }

  std::string path_;
  bool removable_ = false;
  std::FILE* file_ = nullptr;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  std::jmp_buf escape_;
  char message_[256] = "";
  std::uint32_t height_ = 0, rows_ = 0;
};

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: vantor_example_stream OUTPUT.png [LINES [WINDOW_LINES]]\n");
    return 2;
  }
  const std::string path = argv[1];
  // The PNG's height, lines * kRasterHeight, must fit its 31 bits.
  const std::int64_t lines =
      argc > 2 ? Count("LINES", argv[2], 1, 0x7fffffff / kRasterHeight) : 20000;
  const auto window =
      static_cast<std::int32_t>(argc > 3 ? Count("WINDOW_LINES", argv[3], 1, 1 << 20) : 16);

  try {
    // A Gaussian spot (7 x 7 cells); sample values are divided by its flat-field gain so a
    // uniform area shows its own level.
    const VantorLib::Aperture spot = VantorLib::GaussianAperture(1.0);
    const double gain = VantorLib::FlatFieldGain(spot, kRasterHeight);
    // One accumulator plane, a window of `window` lines (and the rows a spot reaches beyond it).
    VantorLib::Picture picture(spot, kColumns, kRasterHeight, window, VantorLib::Arithmetic::Float,
                               VantorLib::Channels::Grey);

    // A PNG states its height before the first row, so the file needs the length; the picture is
    // never told it. (A host whose signal has no announced end would write a format without a
    // height in its header, or patch the header once the signal ends.)
    GreyPngFile png(path, kColumns, static_cast<std::uint32_t>(lines * kRasterHeight));
    // Rows arrive finished, top to bottom, each exactly once, `kColumns` bytes in Grey8: straight
    // into the file. An exception thrown here stops the hand-out and reaches the caller.
    const VantorLib::Picture::RowSink sink = [&png](std::int64_t, const std::uint8_t* pixels,
                                                    std::size_t) { png.WriteRow(pixels); };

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
