#include "render/PictureFiles.h"

#include <png.h>
#if defined(VANTOR_RENDER_HAVE_JPEG)
#include <jpeglib.h>
// after jpeglib.h, which it needs
#include <jerror.h>
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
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
// byte is read, so /dev/zero cannot be read forever. Opened without blocking, so that a pipe no
// one writes to is refused at once rather than waited on; a regular file then reads as usual.
File OpenRegular(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) throw UsageError(path + ": cannot be read (" + std::strerror(errno) + ")");
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const bool folder = S_ISDIR(st.st_mode);
    ::close(fd);
    throw UsageError(path + (folder ? ": is a folder, not a picture" : ": is not a regular file"));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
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
  // The ancillary chunks the tool has no use for are skipped unread: libpng would otherwise inflate
  // every compressed text and profile, and keep the texts, at a cost no file size bounds. Only
  // tRNS (transparency) is read; unknown chunks are skipped as well.
  static const png_byte kSkipped[] =
      "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0"
      "tEXt\0tIME\0zTXt";
  png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, kSkipped,
                              static_cast<int>(sizeof kSkipped / 5));
  png_set_chunk_cache_max(r.png, 32);  // should one still be kept: a bound on how many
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
                const Colour& background, MemoryBudget& memory) {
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
  const std::size_t rowBytes =
      std::size_t{width} * static_cast<std::size_t>(channels) * static_cast<std::size_t>(depth / 8);
  // An interlaced picture is filled in over several passes and needs every row at once; any other
  // is read one row at a time.
  const bool interlaced = passes > 1;
  try {
    CheckExtent(path, width, height, budget);
    memory.Claim(
        path + ": the " + std::to_string(width) + " x " + std::to_string(height) + " picture",
        double(width) * height * Picture::kBytesAPixel +
            double(rowBytes) * (interlaced ? height + 2.0 : 3.0));
  } catch (...) {
    cleanup();
    throw;
  }
  std::vector<png_byte> raw;
  std::vector<png_bytep> rows;
  Picture picture;
  try {
    raw.resize(rowBytes * (interlaced ? height : 1));
    rows.resize(interlaced ? height : 1);
    for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = raw.data() + y * rowBytes;
    picture = Picture::Unset(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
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
  jpeg_progress_mgr progress;
  std::jmp_buf escape;
  char message[JMSG_LENGTH_MAX] = {};
  bool tooManyScans = false;
};

void OnJpegError(j_common_ptr info) {
  auto* reader = reinterpret_cast<JpegReader*>(info->client_data);
  (*info->err->format_message)(info, reader->message);
  std::longjmp(reader->escape, 1);
}

void OnJpegMessage(j_common_ptr info, int level) {
  if (level < 0) OnJpegError(info);  // a warning: corrupt data
}

// libjpeg calls this between its steps, a scan's start among them: the place to stop a file of
// endless scans before it costs a pass for each.
void OnJpegProgress(j_common_ptr info) {
  auto* reader = reinterpret_cast<JpegReader*>(info->client_data);
  if (reader->info.input_scan_number > kMaxJpegScans) {
    reader->tooManyScans = true;
    std::longjmp(reader->escape, 1);
  }
}

bool JpegCreate(JpegReader& r) {
  if (setjmp(r.escape)) return false;
  jpeg_create_decompress(&r.info);
  return true;
}

// The header, and what decoding it will keep in memory: with more than one scan (progressive),
// libjpeg holds every coefficient of the picture, 64 of 2 bytes a block of each component, its
// blocks rounded up to whole MCUs.
bool JpegReadHeader(JpegReader& r, std::FILE* file, bool& cmyk, double& coefficientBytes) {
  if (setjmp(r.escape)) return false;
  jpeg_stdio_src(&r.info, file);
  jpeg_read_header(&r.info, TRUE);
  cmyk = r.info.jpeg_color_space == JCS_CMYK || r.info.jpeg_color_space == JCS_YCCK;
  if (cmyk) return true;
  r.info.out_color_space = JCS_RGB;
  jpeg_calc_output_dimensions(&r.info);
  coefficientBytes = 0;
  if (jpeg_has_multiple_scans(&r.info)) {
    for (int c = 0; c < r.info.num_components; ++c) {
      const jpeg_component_info& comp = r.info.comp_info[c];
      const auto roundUp = [](double v, int to) { return std::ceil(v / to) * to; };
      coefficientBytes += roundUp(comp.width_in_blocks, comp.h_samp_factor) *
                          roundUp(comp.height_in_blocks, comp.v_samp_factor) * DCTSIZE2 *
                          sizeof(JCOEF);
    }
  }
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

// Why libjpeg stopped, as the exception the tool reports.
[[noreturn]] void JpegFailed(const JpegReader& r, const std::string& path) {
  if (r.tooManyScans) {
    throw UsageError(path + ": more than " + std::to_string(kMaxJpegScans) +
                     " scans, refused (an encoder writes a few dozen at most)");
  }
  if (r.errors.msg_code == JERR_NO_BACKING_STORE) {
    throw UsageError(path +
                     ": decoding needs more memory than the budget leaves (raise it with "
                     "--max-memory)");
  }
  if (r.errors.msg_code == JERR_OUT_OF_MEMORY) throw std::bad_alloc();
  throw UsageError(path + ": not a valid JPEG (" + r.message + ")");
}

Picture ReadJpeg(const std::string& path, std::FILE* file, std::uint64_t budget,
                 MemoryBudget& memory) {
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
  r.progress.progress_monitor = &OnJpegProgress;
  r.info.progress = &r.progress;
  bool cmyk = false;
  double coefficientBytes = 0;
  if (!JpegReadHeader(r, file, cmyk, coefficientBytes)) JpegFailed(r, path);
  if (cmyk) throw UsageError(path + ": CMYK JPEG is not supported");
  const JDIMENSION width = r.info.output_width, height = r.info.output_height;
  CheckExtent(path, width, height, budget);
  const std::string what =
      path + ": the " + std::to_string(width) + " x " + std::to_string(height) + " picture";
  memory.Claim(what, double(width) * height * Picture::kBytesAPixel + double(width) * 3);
  if (coefficientBytes > 0) memory.Claim(what + "'s coefficients (progressive)", coefficientBytes);
  // libjpeg's own bound: its whole-picture arrays may not pass what was counted for them, what the
  // budget has left and 4 MiB for its small buffers; past it libjpeg fails (it has no backing
  // store) before allocating them.
  r.info.mem->max_memory_to_use =
      static_cast<long>(std::min(coefficientBytes + memory.Left() + (4 << 20), 1e18));
  Picture picture =
      Picture::Unset(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
  std::vector<JSAMPLE> row(std::size_t{width} * 3);
  if (!JpegStart(r)) JpegFailed(r, path);
  for (JDIMENSION y = 0; y < height; ++y) {
    if (!JpegReadRow(r, row.data())) JpegFailed(r, path);
    float* dst = picture.At(0, static_cast<std::int32_t>(y));
    for (std::size_t i = 0; i < row.size(); ++i) dst[i] = row[i] / 255.0f;
  }
  if (!JpegFinish(r)) JpegFailed(r, path);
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

Picture ReadPicture(const std::string& path, std::uint64_t pixelBudget, const Colour& background,
                    MemoryBudget& memory) {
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
    return ReadPng(path, file.get(), pixelBudget, background, memory);
  }
  if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) {
#if defined(VANTOR_RENDER_HAVE_JPEG)
    return ReadJpeg(path, file.get(), pixelBudget, memory);
#else
    throw UsageError(path + ": is a JPEG, and this build has no JPEG support (PNG only)");
#endif
  }
  throw UsageError(path +
                   (JpegSupported() ? ": not a PNG or JPEG picture" : ": not a PNG picture"));
}

}  // namespace render
