#include "render/PictureFiles.h"

#include <png.h>
#if defined(VANTOR_RENDER_HAVE_JPEG)
#include <jpeglib.h>
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

namespace render {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens a regular file for reading. Anything else (a folder, a device, a pipe) is refused before a
// byte is read, so /dev/zero cannot be read forever.
File OpenRegular(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw UsageError(path + ": cannot be read (" + std::strerror(errno) + ")");
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const bool folder = S_ISDIR(st.st_mode);
    ::close(fd);
    throw UsageError(path + (folder ? ": is a folder, not a picture" : ": is not a regular file"));
  }
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    ::close(fd);
    throw UsageError(path + ": cannot be read (" + std::strerror(errno) + ")");
  }
  return File(file);
}

// The picture's extent, refused when it passes the pixel budget: before anything is allocated.
void CheckExtent(const std::string& path, std::uint64_t width, std::uint64_t height,
                 std::uint64_t budget) {
  if (width == 0 || height == 0) {
    throw UsageError(path + ": a " + std::to_string(width) + " x " + std::to_string(height) +
                     " picture has no pixels");
  }
  if (width * height > budget) {
    throw UsageError(path + ": " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels is over the budget of " + std::to_string(budget) +
                     " (raise it with --max-pixels)");
  }
}

// One pixel of `channels` samples (gray or RGB, then alpha if any) on the 0-to-1 scale, composited
// over `background` when it has alpha.
void StorePixel(float* dst, const double* samples, int channels, const Colour& background) {
  const bool alpha = channels == 2 || channels == 4;
  const int colours = channels - (alpha ? 1 : 0);
  const double a = alpha ? samples[colours] : 1.0;
  for (int c = 0; c < 3; ++c) {
    const double value = samples[colours == 1 ? 0 : c];
    dst[c] = static_cast<float>(a * value + (1.0 - a) * background.rgb[c]);
  }
}

// --- PNG, through libpng's own API so that 16-bit samples keep their values (the simplified API
// takes them as linear light and brightens them on the way to 8 bits).

struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::jmp_buf escape;
  char message[256] = {};
};

void OnPngError(png_structp png, png_const_charp message) {
  auto* reader = static_cast<PngReader*>(png_get_error_ptr(png));
  std::snprintf(reader->message, sizeof reader->message, "%s", message);
  std::longjmp(reader->escape, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}  // recoverable: nothing to tell a user

// The functions that call setjmp hold only plain C objects in their frames, so leaving them
// through longjmp skips no destructor.
bool PngReadHeader(PngReader& r, std::FILE* file, png_uint_32& width, png_uint_32& height,
                   int& channels, int& depth, int& passes) {
  if (setjmp(r.escape)) return false;
  png_init_io(r.png, file);
  png_read_info(r.png, r.info);
  width = png_get_image_width(r.png, r.info);
  height = png_get_image_height(r.png, r.info);
  // Everything as 8 or 16-bit gray or RGB samples, with alpha where the file has transparency.
  png_set_expand(r.png);
  passes = png_set_interlace_handling(r.png);
  png_read_update_info(r.png, r.info);
  channels = png_get_channels(r.png, r.info);
  depth = png_get_bit_depth(r.png, r.info);
  return true;
}

bool PngReadRows(PngReader& r, png_bytep* rows, png_uint_32 count, int passes) {
  if (setjmp(r.escape)) return false;
  for (int pass = 0; pass < passes; ++pass) png_read_rows(r.png, rows, nullptr, count);
  return true;
}

bool PngReadEnd(PngReader& r) {
  if (setjmp(r.escape)) return false;
  png_read_end(r.png, nullptr);
  return true;
}

Picture ReadPng(const std::string& path, std::FILE* file, std::uint64_t budget,
                const Colour& background) {
  PngReader r;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, &OnPngError, &OnPngWarning);
  if (r.png != nullptr) r.info = png_create_info_struct(r.png);
  const auto cleanup = [&r] { png_destroy_read_struct(&r.png, &r.info, nullptr); };
  if (r.info == nullptr) {
    cleanup();
    throw std::bad_alloc();
  }
  png_uint_32 width = 0, height = 0;
  int channels = 0, depth = 0, passes = 1;
  if (!PngReadHeader(r, file, width, height, channels, depth, passes)) {
    cleanup();
    throw UsageError(path + ": not a valid PNG (" + r.message + ")");
  }
  try {
    CheckExtent(path, width, height, budget);
  } catch (...) {
    cleanup();
    throw;
  }
  const std::size_t rowBytes =
      std::size_t{width} * static_cast<std::size_t>(channels) * static_cast<std::size_t>(depth / 8);
  // An interlaced picture is filled in over several passes and needs every row at once; any other
  // is read one row at a time.
  const bool interlaced = passes > 1;
  std::vector<png_byte> raw;
  std::vector<png_bytep> rows;
  Picture picture;
  try {
    raw.resize(rowBytes * (interlaced ? height : 1));
    rows.resize(interlaced ? height : 1);
    for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = raw.data() + y * rowBytes;
    picture = Picture(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
  } catch (...) {
    cleanup();
    throw;
  }
  const double scale = depth == 16 ? 65535.0 : 255.0;
  const auto convertRow = [&](const png_byte* row, png_uint_32 y) {
    double samples[4];
    for (png_uint_32 x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        const std::size_t at =
            (std::size_t{x} * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)) *
            static_cast<std::size_t>(depth / 8);
        const unsigned value = depth == 16 ? (unsigned{row[at]} << 8) | row[at + 1] : row[at];
        samples[c] = value / scale;
      }
      StorePixel(picture.At(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)), samples,
                 channels, background);
    }
  };
  bool ok = true;
  if (interlaced) {
    ok = PngReadRows(r, rows.data(), height, passes);
    for (png_uint_32 y = 0; ok && y < height; ++y) convertRow(rows[y], y);
  } else {
    for (png_uint_32 y = 0; ok && y < height; ++y) {
      ok = PngReadRows(r, rows.data(), 1, 1);
      if (ok) convertRow(rows[0], y);
    }
  }
  ok = ok && PngReadEnd(r);
  cleanup();
  if (!ok) throw UsageError(path + ": not a valid PNG (" + r.message + ")");
  return picture;
}

#if defined(VANTOR_RENDER_HAVE_JPEG)
// --- JPEG. libjpeg's warnings are about corrupt or missing data (a truncated file is one, with
// the rest filled in grey): each is taken as an error, so a damaged picture is refused.

struct JpegReader {
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;
  std::jmp_buf escape;
  char message[JMSG_LENGTH_MAX] = {};
};

void OnJpegError(j_common_ptr info) {
  auto* reader = reinterpret_cast<JpegReader*>(info->client_data);
  (*info->err->format_message)(info, reader->message);
  std::longjmp(reader->escape, 1);
}

void OnJpegMessage(j_common_ptr info, int level) {
  if (level < 0) OnJpegError(info);  // a warning: corrupt data
}

bool JpegCreate(JpegReader& r) {
  if (setjmp(r.escape)) return false;
  jpeg_create_decompress(&r.info);
  return true;
}

bool JpegReadHeader(JpegReader& r, std::FILE* file, bool& cmyk) {
  if (setjmp(r.escape)) return false;
  jpeg_stdio_src(&r.info, file);
  jpeg_read_header(&r.info, TRUE);
  cmyk = r.info.jpeg_color_space == JCS_CMYK || r.info.jpeg_color_space == JCS_YCCK;
  if (cmyk) return true;
  r.info.out_color_space = JCS_RGB;
  jpeg_calc_output_dimensions(&r.info);
  return true;
}

bool JpegStart(JpegReader& r) {
  if (setjmp(r.escape)) return false;
  jpeg_start_decompress(&r.info);
  return true;
}

bool JpegReadRow(JpegReader& r, JSAMPROW row) {
  if (setjmp(r.escape)) return false;
  jpeg_read_scanlines(&r.info, &row, 1);
  return true;
}

bool JpegFinish(JpegReader& r) {
  if (setjmp(r.escape)) return false;
  jpeg_finish_decompress(&r.info);
  return true;
}

Picture ReadJpeg(const std::string& path, std::FILE* file, std::uint64_t budget) {
  auto reader = std::make_unique<JpegReader>();
  JpegReader& r = *reader;
  r.info.err = jpeg_std_error(&r.errors);
  r.errors.error_exit = &OnJpegError;
  r.errors.emit_message = &OnJpegMessage;
  r.info.client_data = &r;
  if (!JpegCreate(r)) throw UsageError(path + ": cannot be decoded (" + r.message + ")");
  struct Destroy {
    JpegReader& r;
    ~Destroy() { jpeg_destroy_decompress(&r.info); }
  } destroy{r};
  const auto fail = [&] { return UsageError(path + ": not a valid JPEG (" + r.message + ")"); };
  bool cmyk = false;
  if (!JpegReadHeader(r, file, cmyk)) throw fail();
  if (cmyk) throw UsageError(path + ": CMYK JPEG is not supported");
  const JDIMENSION width = r.info.output_width, height = r.info.output_height;
  CheckExtent(path, width, height, budget);
  Picture picture(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
  std::vector<JSAMPLE> row(std::size_t{width} * 3);
  if (!JpegStart(r)) throw fail();
  for (JDIMENSION y = 0; y < height; ++y) {
    if (!JpegReadRow(r, row.data())) throw fail();
    float* dst = picture.At(0, static_cast<std::int32_t>(y));
    for (std::size_t i = 0; i < row.size(); ++i) dst[i] = row[i] / 255.0f;
  }
  if (!JpegFinish(r)) throw fail();
  return picture;
}
#endif

}  // namespace

bool JpegSupported() {
#if defined(VANTOR_RENDER_HAVE_JPEG)
  return true;
#else
  return false;
#endif
}

Picture ReadPicture(const std::string& path, std::uint64_t pixelBudget, const Colour& background) {
  const File file = OpenRegular(path);
  unsigned char magic[24] = {};
  const std::size_t got = std::fread(magic, 1, sizeof magic, file.get());
  if (std::ferror(file.get())) {
    throw UsageError(path + ": cannot be read (" + std::strerror(errno) + ")");
  }
  std::rewind(file.get());
  static const unsigned char kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (got >= sizeof kPng && std::memcmp(magic, kPng, sizeof kPng) == 0) {
    // The extent straight from the header chunk, which must come first: a picture over the
    // budget is refused before libpng reads on to the first image data.
    if (got == sizeof magic && std::memcmp(magic + 12, "IHDR", 4) == 0) {
      const auto word = [&](int at) {
        return std::uint64_t{magic[at]} << 24 | std::uint64_t{magic[at + 1]} << 16 |
               std::uint64_t{magic[at + 2]} << 8 | magic[at + 3];
      };
      CheckExtent(path, word(16), word(20), pixelBudget);
    }
    return ReadPng(path, file.get(), pixelBudget, background);
  }
  if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) {
#if defined(VANTOR_RENDER_HAVE_JPEG)
    return ReadJpeg(path, file.get(), pixelBudget);
#else
    throw UsageError(path + ": is a JPEG, and this build has no JPEG support (PNG only)");
#endif
  }
  throw UsageError(path +
                   (JpegSupported() ? ": not a PNG or JPEG picture" : ": not a PNG picture"));
}

}  // namespace render
