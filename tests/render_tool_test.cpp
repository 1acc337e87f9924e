// vantor-render as a user meets it: the default run, an input picture, each variant, and every kind
// of bad input (exit status 2, one line naming the problem, no output files).
#include <VantorLibCpp/VantorLibCpp.h>
#include <VantorLibCpp/picture/Picture.h>
#include <png.h>
#include <zlib.h>
#if defined(VANTOR_TEST_JPEG)
#include <jpeglib.h>
#include <cstdio>
#endif

#include "fixtures/Launch.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Decoded {
  std::uint32_t width = 0, height = 0;
  bool grey = false;  // the file's colour type
  std::vector<std::uint8_t> rgb;
};

Decoded DecodePng(const fs::path& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  Decoded out;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  out.grey = (image.format & PNG_FORMAT_FLAG_COLOR) == 0;
  image.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
    out.width = image.width;
    out.height = image.height;
  }
  return out;
}

void WritePng(const fs::path& path, std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> rgb(width * height * 3);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* px = &rgb[(y * width + x) * 3];
      px[0] = static_cast<std::uint8_t>(255 * x / width);
      px[1] = static_cast<std::uint8_t>(255 * y / height);
      px[2] = (x / 4 + y / 4) % 2 ? 200 : 30;
    }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGB;
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr));
}

// The test pattern again, through libpng's own API: `depth` 8 or 16 bits a sample, the 16-bit
// samples being the 8-bit ones * 257, so both files hold the same picture; `alpha` adds a
// channel of that value (8 bits).
void WriteRawPng(const fs::path& path, std::uint32_t width, std::uint32_t height, int depth,
                 int alpha = -1) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  const int channels = alpha >= 0 ? 4 : 3;
  png_set_IHDR(png, info, width, height, depth,
               alpha >= 0 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(width * channels * (depth / 8));
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const unsigned v[4] = {255 * x / width, 255 * y / height, (x / 4 + y / 4) % 2 ? 200u : 30u,
                             static_cast<unsigned>(alpha)};
      for (int c = 0; c < channels; ++c) {
        const std::size_t at = (x * channels + c) * (depth / 8);
        if (depth == 16) {
          row[at] = static_cast<png_byte>(v[c]);  // v * 257: the same byte twice
          row[at + 1] = static_cast<png_byte>(v[c]);
        } else {
          row[at] = static_cast<png_byte>(v[c]);
        }
      }
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// A PNG whose header claims width x height, followed by a few bytes of image data and the end.
void WritePngHeaderOnly(const fs::path& path, std::uint32_t width, std::uint32_t height) {
  std::ofstream out(path, std::ios::binary);
  const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out.write(reinterpret_cast<const char*>(signature), sizeof signature);
  unsigned char ihdr[] = {0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 0, 0, 0, 0, 0, 8, 2, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    ihdr[8 + i] = static_cast<unsigned char>(width >> (24 - 8 * i));
    ihdr[12 + i] = static_cast<unsigned char>(height >> (24 - 8 * i));
  }
  out.write(reinterpret_cast<const char*>(ihdr), sizeof ihdr);
  const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, ihdr + 4, 17));
  const unsigned char crcBytes[] = {
      static_cast<unsigned char>(crc >> 24), static_cast<unsigned char>(crc >> 16),
      static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc)};
  out.write(reinterpret_cast<const char*>(crcBytes), 4);
  const unsigned char rest[] = {0, 0, 0, 2, 'I', 'D', 'A', 'T', 0x78, 0x9C, 0,    0,    0,
                                0, 0, 0, 0, 0,   'I', 'E', 'N', 'D',  0xAE, 0x42, 0x60, 0x82};
  out.write(reinterpret_cast<const char*>(rest), sizeof rest);
}

// A PNG of `count` zTXt chunks, each inflating to `textBytes` bytes, around a small picture: a few
// kilobytes on disk that a reader inflating every text pays for in full.
void WritePngWithTexts(const fs::path& path, int count, std::size_t textBytes) {
  const std::string text(textBytes, 'a');
  uLongf packedSize = compressBound(static_cast<uLong>(text.size()));
  std::vector<Bytef> packed(packedSize);
  ASSERT_EQ(compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(text.data()),
                      static_cast<uLong>(text.size()), 9),
            Z_OK);
  std::vector<png_byte> chunk = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};  // keyword, method 0
  chunk.insert(chunk.end(), packed.begin(),
               packed.begin() + static_cast<std::ptrdiff_t>(packedSize));
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, 16, 16, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const png_byte name[5] = {'z', 'T', 'X', 't', 0};
  for (int i = 0; i < count; ++i) png_write_chunk(png, name, chunk.data(), chunk.size());
  std::vector<png_byte> row(16 * 3, 200);
  for (int y = 0; y < 16; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

#if defined(VANTOR_TEST_JPEG)
void WriteJpeg(const fs::path& path, int width, int height, bool cmyk = false,
               bool progressive = false) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  const int components = cmyk ? 4 : 3;
  info.input_components = components;
  info.in_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&info);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * components);
  while (info.next_scanline < info.image_height) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* px = &row[static_cast<std::size_t>(x) * components];
      px[0] = static_cast<std::uint8_t>(x * 255 / width);
      px[1] = 128;
      px[2] = static_cast<std::uint8_t>(info.next_scanline * 4);
      if (cmyk) px[3] = 10;
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(file);
}

// A progressive JPEG of 16 x 16 pixels whose scan script refines every coefficient of each of its
// three components one bit at a time: 3 * 64 * 11 = 2112 scans, each as valid as it is useless.
void WriteJpegOfManyScans(const fs::path& path) {
  std::vector<jpeg_scan_info> scans;
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < 64; ++k) {
      scans.push_back({1, {c, 0, 0, 0}, k, k, 0, 10});  // first, the top bits from bit 10
      for (int bit = 9; bit >= 0; --bit) scans.push_back({1, {c, 0, 0, 0}, k, k, bit + 1, bit});
    }
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = 16;
  info.image_height = 16;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  info.scan_info = scans.data();
  info.num_scans = static_cast<int>(scans.size());
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row(16 * 3);
  for (int x = 0; x < 16 * 3; ++x) row[x] = static_cast<std::uint8_t>(x * 5);
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(file);
}

// A JPEG `encoded` with its frame header claiming `width` x `height`: the few bytes of data run
// out long before the picture does.
void ClaimExtent(const fs::path& encoded, const fs::path& path, int width, int height) {
  std::ifstream in(encoded, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (std::size_t i = 0; i + 9 < bytes.size(); ++i) {
    const auto marker = static_cast<unsigned char>(bytes[i + 1]);
    if (static_cast<unsigned char>(bytes[i]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
      bytes[i + 5] = static_cast<char>(height >> 8);
      bytes[i + 6] = static_cast<char>(height & 0xFF);
      bytes[i + 7] = static_cast<char>(width >> 8);
      bytes[i + 8] = static_cast<char>(width & 0xFF);
      break;
    }
  }
  std::ofstream(path, std::ios::binary) << bytes;
}
#endif

struct Result {
  int status;
  std::string out, err;
};

class RenderTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vantor-render-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the tool with `args` (paths here never need quoting: they are this test's own).
  Result Run(const std::string& args) {
    const fs::path out = dir_ / "stdout.txt", err = dir_ / "stderr.txt";
    const std::string command = launch::Command(VANTOR_RENDER_PATH) + " " + args + " >" +
                                out.string() + " 2>" + err.string() + " </dev/null";
    const int raw = std::system(command.c_str());
    Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(out), Slurp(err)};
    fs::remove(out);
    fs::remove(err);
    return r;
  }

  // A run started by fork and exec: its end, its output and its peak memory (wait4's ru_maxrss,
  // which also counts the forked copy of this process before exec: a few megabytes).
  struct Ended {
    int status = -1;  // exit status, -1 when a signal ended it
    int signal = 0;   // that signal
    long peakMiB = 0;
    std::string out, err;
  };

  // Starts `binary` with `args` (split at spaces; this test's paths have none), stdin from
  // /dev/null, stdout and stderr into files; `prepare` runs in the child just before exec.
  pid_t Start(const std::string& binary, const std::string& args,
              const std::function<void()>& prepare = {}) {
    std::vector<std::string> words = launch::Words(binary);
    std::istringstream split(args);
    for (std::string word; split >> word;) words.push_back(word);
    const std::string out = (dir_ / "stdout.txt").string(), err = (dir_ / "stderr.txt").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (prepare) prepare();
      std::freopen("/dev/null", "rb", stdin);
      std::freopen(out.c_str(), "wb", stdout);
      std::freopen(err.c_str(), "wb", stderr);
      std::vector<char*> argv;
      for (std::string& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    return pid;
  }

  // Waits until the child stops itself (or ends: false).
  static bool WaitStopped(pid_t pid) {
    int raw = 0;
    return ::waitpid(pid, &raw, WUNTRACED) == pid && WIFSTOPPED(raw);
  }

  Ended Wait(pid_t pid) {
    int raw = 0;
    struct rusage usage {};
    Ended e;
    if (::wait4(pid, &raw, 0, &usage) != pid) return e;
    e.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    e.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    e.peakMiB = usage.ru_maxrss / 1024;
    e.out = Slurp(dir_ / "stdout.txt");
    e.err = Slurp(dir_ / "stderr.txt");
    return e;
  }

  Ended RunChild(const std::string& binary, const std::string& args,
                 const std::function<void()>& prepare = {}) {
    return Wait(Start(binary, args, prepare));
  }

  static std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::string Slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static void ExpectPicture(const fs::path& path, std::uint32_t width, std::uint32_t height) {
    const Decoded png = DecodePng(path);
    ASSERT_EQ(png.width, width) << path;
    ASSERT_EQ(png.height, height) << path;
    const auto [lo, hi] = std::minmax_element(png.rgb.begin(), png.rgb.end());
    EXPECT_LT(*lo, *hi) << path << " is blank";
    EXPECT_GT(*hi, 100) << path << " is nearly black";
  }

  fs::path dir_;
};

TEST_F(RenderTool, DefaultRunWritesAllThreePictures) {
  const fs::path out = dir_ / "render";
  const Result r = Run("--frames 2 --out " + out.string());
  ASSERT_EQ(r.status, 0) << r.err;
  // 160 samples x 4, 120 lines x 4: the picture itself, without margins, in both variants.
  ExpectPicture(out / "float.png", 640, 480);
  ExpectPicture(out / "fixed.png", 640, 480);
  ASSERT_EQ(DecodePng(out / "difference.png").width, 640u);
  EXPECT_NE(r.out.find("PSNR"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("wrote " + (out / "float.png").string()), std::string::npos) << r.out;
  for (const auto& entry : fs::directory_iterator(out)) {
    EXPECT_EQ(entry.path().extension(), ".png") << "left behind: " << entry.path();
  }
}

TEST_F(RenderTool, InputPictureAndEachVariant) {
  WritePng(dir_ / "in.png", 90, 60);
  const Result f =
      Run("--input " + (dir_ / "in.png").string() +
          " --variant float --lines 30 --samples 20 --raster-height 3 --aperture box:3x2 "
          "--frames 1 --out " +
          (dir_ / "f").string());
  ASSERT_EQ(f.status, 0) << f.err;
  ExpectPicture(dir_ / "f" / "float.png", 60, 90);
  EXPECT_FALSE(fs::exists(dir_ / "f" / "fixed.png"));

  const Result x =
      Run("--input " + (dir_ / "in.png").string() +
          " --variant fixed --lines 30 --samples 20 --raster-height 3 --aperture disk:2 "
          "--levels 4 --frames 1 --out " +
          (dir_ / "x").string());
  ASSERT_EQ(x.status, 0) << x.err;
  ExpectPicture(dir_ / "x" / "fixed.png", 60, 90);
  EXPECT_FALSE(fs::exists(dir_ / "x" / "float.png"));
}

#if defined(VANTOR_TEST_JPEG)
TEST_F(RenderTool, JpegInput) {
  WriteJpeg(dir_ / "in.jpg", 64, 48);
  const Result r =
      Run("--input " + (dir_ / "in.jpg").string() +
          " --lines 24 --samples 16 --raster-height 2 --frames 1 --out " + (dir_ / "j").string());
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectPicture(dir_ / "j" / "float.png", 32, 48);
}
#endif

TEST_F(RenderTool, BadInputIsOneLineExitTwoAndNoFiles) {
  std::ofstream(dir_ / "text.txt") << "not a picture";
  std::ofstream(dir_ / "broken.png", std::ios::binary) << "\x89PNG\r\n\x1a\n garbage";
  std::ofstream(dir_ / "broken.jpg", std::ios::binary) << "\xff\xd8\xff garbage";
  std::ofstream(dir_ / "a-file") << "in the way";
  ::mkfifo((dir_ / "pipe.png").c_str(), 0600);  // no one writes to it: never waited on
  const std::string in = dir_.string();
  const struct {
    std::string args, fragment;
  } cases[] = {
      {"--input " + in + "/missing.png", "missing.png: cannot be read"},
      {"--input " + in + "/text.txt", "text.txt: not a PNG"},
      {"--input " + in + "/broken.png", "broken.png: not a valid PNG"},
      {"--input " + in + "/broken.jpg", "broken.jpg: "},
      {"--input " + in, "is a folder"},
      {"--input " + in + "/pipe.png", "pipe.png: is not a regular file"},
      {"--lines abc", "--lines: 'abc' is not a whole number"},
      {"--lines -3", "--lines: -3 is out of range"},
      {"--samples 0", "--samples: 0 is out of range"},
      {"--raster-height 99999999999", "--raster-height: 99999999999 is out of range"},
      {"--frames", "--frames: needs a value"},
      {"--levels 1", "--levels: 1 is out of range"},
      {"--aperture gaussian:wide", "'wide' is not a number"},
      {"--aperture gaussian:-1", "-1 is out of range"},
      {"--aperture star:3", "unknown shape 'star:3'"},
      {"--aperture box:3", "is not box:WxH"},
      {"--variant blue", "--variant: 'blue' is not float, fixed or both"},
      {"--colour red", "unknown option '--colour'"},
      {"--samples 2000000 --raster-height 2000", "geometry refused: a picture of 4000000000 x"},
      {"--lines 2000000 --raster-height 2000",
       "geometry refused: a picture of 320000 x 4000000000"},
      {"--samples 20000 --lines 20000 --raster-height 1", "passes the memory budget"},
      {"--help=yes", "--help: takes no value"},
      {"--max-memory 0", "--max-memory: 0 is out of range"},
  };
  for (const auto& c : cases) {
    const fs::path out = dir_ / "out";
    const Result r = Run("--frames 1 --out " + out.string() + " " + c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.err.find(c.fragment), std::string::npos) << c.args << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.args << ": " << r.err;
    EXPECT_FALSE(fs::exists(out) && !fs::is_empty(out)) << c.args << " left files";
    fs::remove_all(out);
  }
  const Result blocked = Run("--frames 1 --out " + in + "/a-file/sub");
  EXPECT_EQ(blocked.status, 2);
  EXPECT_NE(blocked.err.find("a-file/sub: cannot create the folder"), std::string::npos)
      << blocked.err;
}

TEST_F(RenderTool, HelpNamesEveryOptionAndItsDefault) {
  const Result r = Run("--help");
  EXPECT_EQ(r.status, 0);
  for (const char* option :
       {"--input", "--lines", "--samples", "--raster-height", "--levels", "--aperture", "--variant",
        "--frames", "--out", "-o, --out", "-q, --quiet", "--version", "--max-pixels", "--stretch",
        "--background", "  --  "}) {
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
  EXPECT_NE(r.out.find("default gaussian:1.5"), std::string::npos);
}

TEST_F(RenderTool, VersionQuietShortOutAndTheEndOfOptions) {
  // GNU style: the tool's name and version first; the library's, and the kernel set it chose.
  const Result v = Run("--version");
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.substr(0, v.out.find("kernel set: ")),
            "vantor-render " VANTOR_EXPECTED_VERSION "\nVantorLibCpp " VANTOR_EXPECTED_VERSION
            "\n");
  const Ended portable =
      RunChild(VANTOR_RENDER_PATH, "--version", [] { ::setenv("VANTOR_FORCE_PORTABLE", "1", 1); });
  EXPECT_NE(portable.out.find("\nkernel set: portable\n"), std::string::npos) << portable.out;
  // A kernel set the environment names but the library lacks is the environment's fault.
  const Ended bogus =
      RunChild(VANTOR_RENDER_PATH, "--version", [] { ::setenv("VANTOR_ONLY", "bogus", 1); });
  EXPECT_EQ(bogus.status, 2) << bogus.err;
  EXPECT_NE(bogus.err.find("environment refused: VANTOR_ONLY=\"bogus\""), std::string::npos)
      << bogus.err;

  WritePng(dir_ / "-dash.png", 40, 30);  // a name that looks like an option, after --
  const Result q = Run("-q --frames 1 --lines 10 --samples 10 -o " + (dir_ / "q").string() +
                       " -- " + (dir_ / "-dash.png").string());
  EXPECT_EQ(q.status, 0) << q.err;
  EXPECT_EQ(q.out, "");
  EXPECT_EQ(q.err, "");
  EXPECT_TRUE(fs::exists(dir_ / "q" / "float.png"));
}

// A symlink planted where the tool creates its files must never be followed: the shell execs the
// tool, so $$ is its process id, which the names of the probe and temporary files once used.
TEST_F(RenderTool, PlantedSymlinksAreNeverFollowed) {
  const fs::path out = dir_ / "out", victim = dir_ / "victim.txt";
  fs::create_directories(out);
  std::ofstream(victim) << "precious";
  const std::string o = out.string(), t = victim.string();
  const std::string command = "sh -c 'for f in float.png fixed.png difference.png; do ln -s " + t +
                              " " + o + "/$f.tmp-$$; done; ln -s " + t + " " + o +
                              "/.vantor-render-probe-$$; ln -s " + t + " " + o +
                              "/fixed.png; exec " + launch::Command(VANTOR_RENDER_PATH) +
                              " --frames 1 --lines 10 --samples 10 -o " + o + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(Slurp(victim), "precious");
  EXPECT_FALSE(fs::is_symlink(out / "fixed.png")) << "the picture replaces the link";
  EXPECT_EQ(DecodePng(out / "fixed.png").width, 40u);
}

TEST_F(RenderTool, MemoryIsBoundedByTheInputsHeader) {
  WritePngHeaderOnly(dir_ / "huge.png", 65535, 65535);
  // 1 GB of address space, far below 4 GiB. Under an emulator the limit would bind the emulator,
  // which reserves the guest's whole address space up front: there the refusals alone are checked.
  const std::string limit = launch::kEmulator.empty() ? "ulimit -v 1000000; " : "";
  const auto RunLimited = [&](const std::string& args) {
    const fs::path err = dir_ / "err.txt";
    const std::string command = limit + launch::Command(VANTOR_RENDER_PATH) + " --frames 1 -o " +
                                (dir_ / "out").string() + " " + args + " >/dev/null 2>" +
                                err.string() + " </dev/null";
    const int raw = std::system(("sh -c '" + command + "'").c_str());
    return Result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, "", Slurp(err)};
  };
  const Result huge = RunLimited((dir_ / "huge.png").string());
  EXPECT_EQ(huge.status, 2) << huge.err;
  EXPECT_NE(huge.err.find("65535 x 65535 pixels is over the budget of 67108864"), std::string::npos)
      << huge.err;
  const Result raised = RunLimited("--max-pixels 100 " + (dir_ / "huge.png").string());
  EXPECT_NE(raised.err.find("over the budget of 100"), std::string::npos) << raised.err;
  const Result zero = RunLimited("/dev/zero");
  EXPECT_EQ(zero.status, 2) << zero.err;
  EXPECT_NE(zero.err.find("/dev/zero: is not a regular file"), std::string::npos) << zero.err;
  const Result mem = Run("--frames 1 -o " + (dir_ / "out").string() + " /proc/self/mem");
  EXPECT_EQ(mem.status, 2) << mem.err;
  EXPECT_NE(mem.err.find("/proc/self/mem: "), std::string::npos) << mem.err;
  EXPECT_EQ(std::count(mem.err.begin(), mem.err.end(), '\n'), 1) << mem.err;
  EXPECT_FALSE(fs::exists(dir_ / "out" / "float.png"));
}

TEST_F(RenderTool, AFailedRunLeavesNoFileBehind) {
  const fs::path out = dir_ / "out";
  fs::create_directories(out / "fixed.png");  // a folder where a picture must go
  const Result r = Run("--frames 1 --lines 10 --samples 10 -o " + out.string());
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("fixed.png is a folder in the way"), std::string::npos) << r.err;
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(out)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"fixed.png"});
}

TEST_F(RenderTool, SixteenBitPngRendersAsItsEightBitTwin) {
  WriteRawPng(dir_ / "eight.png", 60, 40, 8);
  WriteRawPng(dir_ / "sixteen.png", 60, 40, 16);
  for (const char* name : {"eight", "sixteen"}) {
    const Result r =
        Run("--variant float --frames 1 --lines 20 --samples 15 -o " + (dir_ / name).string() +
            " " + (dir_ / (std::string(name) + ".png")).string());
    ASSERT_EQ(r.status, 0) << r.err;
  }
  const Decoded eight = DecodePng(dir_ / "eight" / "float.png");
  const Decoded sixteen = DecodePng(dir_ / "sixteen" / "float.png");
  ASSERT_EQ(eight.rgb.size(), sixteen.rgb.size());
  ASSERT_FALSE(eight.rgb.empty());
  int largest = 0;
  for (std::size_t i = 0; i < eight.rgb.size(); ++i)
    largest = std::max(largest, std::abs(int{eight.rgb[i]} - int{sixteen.rgb[i]}));
  EXPECT_LE(largest, 1);
}

TEST_F(RenderTool, AspectRatioIsKeptAndTransparencyComposited) {
  // 80 x 20 pixels into a 40 x 40-pixel raster (20 samples of 2, 20 lines of 2): 40 x 10 pixels
  // wide and tall, 5 lines, centred from line 7; the lines above and below stay black. A 1 x 1
  // spot paints the second row of each line: row 2 * line + 1.
  WritePng(dir_ / "wide.png", 80, 20);
  const auto rowMax = [](const Decoded& d, std::uint32_t y) {
    int m = 0;
    for (std::uint32_t x = 0; x < d.width * 3; ++x)
      m = std::max(m, int{d.rgb[y * d.width * 3 + x]});
    return m;
  };
  const std::string geometry =
      " --variant float --frames 1 --lines 20 --samples 20 "
      "--raster-height 2 --aperture box:1x1 ";
  const Result fitted =
      Run(geometry + "-o " + (dir_ / "fit").string() + " " + (dir_ / "wide.png").string());
  ASSERT_EQ(fitted.status, 0) << fitted.err;
  EXPECT_NE(fitted.out.find("80 x 20 pixels; fitted (aspect ratio kept) to 40 x 5 elements"),
            std::string::npos)
      << fitted.out;
  const Decoded fit = DecodePng(dir_ / "fit" / "float.png");
  EXPECT_EQ(rowMax(fit, 2 * 2 + 1), 0) << "above the picture";
  EXPECT_GT(rowMax(fit, 2 * 10 + 1), 100) << "the picture";
  EXPECT_EQ(rowMax(fit, 2 * 18 + 1), 0) << "below the picture";

  const Result stretched = Run(geometry + "--stretch -o " + (dir_ / "stretch").string() + " " +
                               (dir_ / "wide.png").string());
  ASSERT_EQ(stretched.status, 0) << stretched.err;
  EXPECT_GT(rowMax(DecodePng(dir_ / "stretch" / "float.png"), 2 * 2 + 1), 100);

  // Fully transparent: the background colour everywhere inside the picture.
  WriteRawPng(dir_ / "clear.png", 40, 40, 8, 0);
  const Result clear = Run(geometry + "--background ff0000 -o " + (dir_ / "clear").string() + " " +
                           (dir_ / "clear.png").string());
  ASSERT_EQ(clear.status, 0) << clear.err;
  const Decoded red = DecodePng(dir_ / "clear" / "float.png");
  const std::size_t centre = (21 * red.width + 20) * 3;
  EXPECT_EQ(red.rgb[centre], 255);
  EXPECT_EQ(red.rgb[centre + 1], 0);
  EXPECT_EQ(red.rgb[centre + 2], 0);
}

// A picture of solid colours (channels 0 or 255, so fitting and quantising change nothing), one
// element a pixel: the tool's runs are its rows' stretches of one colour. What the tool wrote must
// be, byte for byte, what a Picture session through the public interface gives for those runs,
// painted through a window as tall as the whole picture; in grey, the red bytes of the colour
// picture painted with R = G = B = the runs' luma (Rec. 601 weights).
TEST_F(RenderTool, WritesWhatAPictureSessionGives) {
  constexpr std::int32_t kSamples = 9, kRasterHeight = 3, kLines = 21;  // more than its window
  constexpr std::int32_t kColumns = kSamples * kRasterHeight;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kColumns) * kLines * 3);
  for (std::int32_t y = 0; y < kLines; ++y)
    for (std::int32_t x = 0; x < kColumns; ++x)
      for (std::int32_t c = 0; c < 3; ++c)  // stretches of varying length, every colour
        rgb[static_cast<std::size_t>((y * kColumns + x) * 3 + c)] =
            ((x / (1 + (y + c) % 5) + y) >> c) % 2 ? 255 : 0;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = kColumns;
  image.height = kLines;
  image.format = PNG_FORMAT_RGB;
  ASSERT_TRUE(
      png_image_write_to_file(&image, (dir_ / "in.png").c_str(), 0, rgb.data(), 0, nullptr));

  const VantorLib::Aperture aperture = VantorLib::GaussianAperture(1.5);
  const double gain = VantorLib::FlatFieldGain(aperture, kRasterHeight);
  const auto expected = [&](VantorLib::Arithmetic arithmetic, bool grey) {
    VantorLib::Picture picture(aperture, kColumns, kRasterHeight, kLines, arithmetic);
    for (std::int32_t y = 0; y < kLines; ++y) {
      const std::uint8_t* row = &rgb[static_cast<std::size_t>(y * kColumns) * 3];
      for (std::int32_t x = 0, end = 0; x < kColumns; x = end) {
        for (end = x + 1; end < kColumns && std::equal(row + 3 * x, row + 3 * x + 3, row + 3 * end);
             ++end) {
        }
        const double r = row[3 * x] / 255.0 / gain, g = row[3 * x + 1] / 255.0 / gain,
                     b = row[3 * x + 2] / 255.0 / gain;
        const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
        if (grey)
          picture.Paint(y, x, end - x, luma, luma, luma);
        else
          picture.Paint(y, x, end - x, r, g, b);
      }
    }
    std::vector<std::uint8_t> out;
    picture.Finish(kLines, VantorLib::RowLayout::Rgb24,
                   [&](std::int64_t, const std::uint8_t* pixels, std::size_t bytes) {
                     for (std::size_t i = 0; i < bytes; i += 3)  // grey: the red bytes
                       for (std::size_t c = 0; c < 3; ++c) out.push_back(pixels[grey ? i : i + c]);
                   });
    return out;
  };
  for (const bool grey : {false, true}) {
    const fs::path out = dir_ / (grey ? "grey" : "colour");
    const Result r =
        Run("--stretch --frames 1 --samples " + std::to_string(kSamples) + " --raster-height " +
            std::to_string(kRasterHeight) + " --lines " + std::to_string(kLines) +
            (grey ? " --grey" : "") + " -o " + out.string() + " " + (dir_ / "in.png").string());
    ASSERT_EQ(r.status, 0) << r.err;
    for (const auto& [name, arithmetic] : {std::pair{"float.png", VantorLib::Arithmetic::Float},
                                           std::pair{"fixed.png", VantorLib::Arithmetic::Fixed}}) {
      const Decoded png = DecodePng(out / name);
      EXPECT_EQ(png.grey, grey) << name;
      ASSERT_EQ(png.width, std::uint32_t{kColumns}) << name;
      ASSERT_EQ(png.height, std::uint32_t{kLines * kRasterHeight}) << name;
      EXPECT_TRUE(png.rgb == expected(arithmetic, grey)) << name << (grey ? " grey" : " colour");
    }
    EXPECT_EQ(DecodePng(out / "difference.png").grey, grey);
  }
}

TEST_F(RenderTool, TheDifferenceComparesEveryPixel) {
  const Result r = Run("--frames 1 --lines 10 --samples 10 -o " + (dir_ / "out").string());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("fixed against float (1600 pixels, every one)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("at every pixel of the picture"), std::string::npos) << r.out;
}

TEST_F(RenderTool, ATinySigmaStillPaintsAPicture) {
  const Result r =
      Run("--variant float --frames 1 --lines 10 --samples 10 --aperture "
          "gaussian:1e-300 -o " +
          (dir_ / "out").string());
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectPicture(dir_ / "out" / "float.png", 40, 40);
}

// A signal at any point of a run removes what the run created (its temporaries, each a whole
// PNG by the time it is written, and the folders it made) and then ends it by that very signal.
// The test build of the tool stops itself at the named point, so no timing is involved.
TEST_F(RenderTool, ASignalRemovesWhatTheRunCreatedAndEndsTheRunByIt) {
  const struct {
    const char* stopAt;
    int signal;
    bool folderExists;  // with a file of the user's in it
  } cases[] = {{"folder", SIGINT, false},
               {"render", SIGTERM, false},
               {"write", SIGHUP, false},
               {"write", SIGQUIT, true},
               {"render", SIGINT, true}};
  const fs::path top = dir_ / "made", out = top / "out";  // two folders for the run to make
  const std::string args = "--frames 1 --lines 10 --samples 10 -o " + out.string();
  for (const auto& c : cases) {
    const std::string what = std::string(c.stopAt) + ", signal " + std::to_string(c.signal);
    if (c.folderExists) {
      fs::create_directories(out);
      std::ofstream(out / "keep.txt") << "mine";
    }
    const pid_t pid = Start(VANTOR_RENDER_SEAMS_PATH, args, [&c] {
      ::setenv("VANTOR_RENDER_STOP_AT", c.stopAt, 1);
      const struct rlimit noCore = {0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
    });
    ASSERT_TRUE(WaitStopped(pid)) << what;
    if (std::string(c.stopAt) == "write") {
      const auto names = Listing(out);
      EXPECT_EQ(std::count_if(names.begin(), names.end(),
                              [](const std::string& n) {
                                return n[0] == '.' && n.find(".png.tmp-") != std::string::npos;
                              }),
                3)
          << what << ": the three temporaries, written";
    }
    ::kill(pid, c.signal);
    ::kill(pid, SIGCONT);
    const Ended e = Wait(pid);
    EXPECT_EQ(e.signal, c.signal) << what << ": " << e.err;
    if (c.folderExists) {
      EXPECT_EQ(Listing(out), std::vector<std::string>{"keep.txt"}) << what;
    } else {
      EXPECT_FALSE(fs::exists(top)) << what << ": the folders the run made are left";
    }
    fs::remove_all(top);
  }

  // Under nohup SIGHUP is ignored from the start: it stays ignored, and the run completes.
  const pid_t pid = Start(VANTOR_RENDER_SEAMS_PATH, args, [] {
    ::setenv("VANTOR_RENDER_STOP_AT", "write", 1);
    ::signal(SIGHUP, SIG_IGN);
  });
  ASSERT_TRUE(WaitStopped(pid));
  ::kill(pid, SIGHUP);
  ::kill(pid, SIGCONT);
  const Ended e = Wait(pid);
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(Listing(out), (std::vector<std::string>{"difference.png", "fixed.png", "float.png"}));
}

// A write that fails says why, from errno (never a PNG library's bare "Write Error"), and leaves
// nothing; so does one stopped by SIGXFSZ at a file-size limit, which then ends the run. A rename
// that fails once others succeeded puts the old pictures back: the set is never part old, part new.
TEST_F(RenderTool, AFailedWriteSaysWhyAndLeavesNothing) {
  const auto limitFileSize = [] {
    const struct rlimit small = {2048, 2048}, noCore = {0, 0};
    ::setrlimit(RLIMIT_FSIZE, &small);
    ::setrlimit(RLIMIT_CORE, &noCore);
  };
  const struct {
    const char* binary;
    std::function<void()> prepare;
    const char* reason;              // or nullptr: ended by SIGXFSZ
    const char* file = "float.png";  // the picture the message names
    bool oldSet = false;             // the folder holds an earlier run's pictures, which must stay
  } cases[] = {
      {VANTOR_RENDER_SEAMS_PATH, [] { ::setenv("VANTOR_RENDER_WRITE_TO", "/dev/full", 1); },
       "No space left on device"},
      {VANTOR_RENDER_PATH,
       [&] {
         ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
         limitFileSize();
       },
       "File too large"},
      {VANTOR_RENDER_PATH, limitFileSize, nullptr},
      // float.png is renamed into place, then fixed.png meets a folder: float.png is put back.
      {VANTOR_RENDER_SEAMS_PATH, [] { ::setenv("VANTOR_RENDER_FOLDER_AT", "fixed.png", 1); },
       "Is a directory", "fixed.png", true},
  };
  const fs::path top = dir_ / "made";
  for (const auto& c : cases) {
    const std::string what = c.reason ? c.reason : "SIGXFSZ";
    if (c.oldSet) {
      fs::create_directories(top / "out");
      std::ofstream(top / "out" / "float.png") << "the old float picture";
      std::ofstream(top / "out" / "difference.png") << "the old difference";
    }
    const Ended e = RunChild(
        c.binary, "-q --frames 1 --lines 40 --samples 40 -o " + (top / "out").string(), c.prepare);
    if (c.reason != nullptr) {
      EXPECT_EQ(e.status, 2) << what;
      EXPECT_NE(e.err.find(std::string(c.file) + ": cannot be written (" + c.reason + ")"),
                std::string::npos)
          << e.err;
      EXPECT_EQ(std::count(e.err.begin(), e.err.end(), '\n'), 1) << e.err;
    } else {
      EXPECT_EQ(e.signal, SIGXFSZ) << e.err;
    }
    if (c.oldSet) {
      EXPECT_EQ(Listing(top / "out"),
                (std::vector<std::string>{"difference.png", "fixed.png", "float.png"}))
          << what << ": the old set and the seam's folder, nothing else";
      std::ifstream floatIn(top / "out" / "float.png"),
          differenceIn(top / "out" / "difference.png");
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(floatIn), {}), "the old float picture");
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(differenceIn), {}),
                "the old difference");
    } else {
      EXPECT_FALSE(fs::exists(top)) << what << ": left behind";
    }
    fs::remove_all(top);
  }
}

// Inputs and options that would cost far more than their size: each is either cheap (skipped
// unread) or refused by name before its memory is touched. Peak memory is the fact checked, never
// time.
TEST_F(RenderTool, InputsThatCostFarMoreThanTheirSizeAreCheapOrRefused) {
  WritePngWithTexts(dir_ / "texts.png", 128, 4 << 20);  // 512 KB inflating to 512 MiB
#if defined(VANTOR_TEST_JPEG)
  WriteJpegOfManyScans(dir_ / "scans.jpg");
  WriteJpeg(dir_ / "progressive.jpg", 64, 48, false, true);
  WriteJpeg(dir_ / "small.jpg", 16, 16);
  ClaimExtent(dir_ / "small.jpg", dir_ / "claims.jpg", 8192, 8192);
  ClaimExtent(dir_ / "progressive.jpg", dir_ / "claims-progressive.jpg", 8192, 8192);
#endif
  const std::string in = dir_.string() + "/";
  const struct {
    std::string args;
    int status;
    const char* fragment;
  } cases[] = {
    {in + "texts.png", 0, ""},
    {"--lines 4000 --samples 4000 --raster-height 1", 2,
     "the raster of 4000 lines of 4000 samples x 1 pixels: "},
    {"--lines 4000 --samples 4000 --raster-height 1", 2, "passes the memory budget of 1024 MiB"},
#if defined(VANTOR_TEST_JPEG)
    {in + "scans.jpg", 2, "scans.jpg: more than 1000 scans, refused"},
    {in + "progressive.jpg", 0, ""},
    {in + "claims.jpg", 2, "claims.jpg: not a valid JPEG ("},
    {"--max-memory 900 " + in + "claims-progressive.jpg", 2,
     "8192 x 8192 picture's coefficients (progressive) needs 192 MiB"},
    {"--max-memory 256 " + in + "claims.jpg", 2, "8192 x 8192 picture needs"},
#endif
  };
  for (const auto& c : cases) {
    const Ended e =
        RunChild(VANTOR_RENDER_PATH, "--frames 1 -o " + (dir_ / "out").string() + " " + c.args);
    EXPECT_EQ(e.status, c.status) << c.args << ": " << e.err;
    EXPECT_NE(e.err.find(c.fragment), std::string::npos) << c.args << ": " << e.err;
    EXPECT_LT(e.peakMiB, 64) << c.args;
    fs::remove_all(dir_ / "out");
  }
}

#if defined(VANTOR_TEST_INSTALL)
// As a distribution installs it: the tool in bin/, its manual page in man1/, made from the same
// table as --help, rendering without a warning.
TEST_F(RenderTool, InstallsWithAManualPageOfTheSameOptionsAsHelp) {
  const fs::path root = dir_ / "root";
  const std::string install = "DESTDIR=" + root.string() +
                              " \"" VANTOR_CMAKE_COMMAND "\" --install \"" VANTOR_BUILD_DIR "\" >" +
                              (dir_ / "install.txt").string() + " 2>&1";
  ASSERT_EQ(std::system(install.c_str()), 0) << Slurp(dir_ / "install.txt");
  const fs::path tool = root.string() + VANTOR_INSTALL_BINDIR "/vantor-render";
  const fs::path page = root.string() + VANTOR_INSTALL_MANDIR "/man1/vantor-render.1";
  ASSERT_TRUE(fs::exists(tool)) << tool;
  ASSERT_TRUE(fs::exists(page)) << page;
  // Against the staged libraries, as a package's tests run it: a shared build installs no run path
  // where the library goes to a system folder (or where the build leaves it out).
  const std::string libdir = root.string() + VANTOR_INSTALL_LIBDIR;
  const Ended installed =
      RunChild(tool.string(), "--version", [&] { ::setenv("LD_LIBRARY_PATH", libdir.c_str(), 1); });
  EXPECT_EQ(installed.status, 0) << installed.err;
  EXPECT_EQ(installed.out, Run("--version").out);

  if (std::system("command -v groff >/dev/null 2>&1") != 0) GTEST_SKIP() << "no groff to render";
  const fs::path text = dir_ / "page.txt", warnings = dir_ / "warnings.txt";
  const std::string render = "groff -man -Tascii -wall -P-c -P-b -P-u " + page.string() + " >" +
                             text.string() + " 2>" + warnings.string();
  ASSERT_EQ(std::system(render.c_str()), 0) << Slurp(warnings);
  EXPECT_EQ(Slurp(warnings), "");
  const std::string rendered = Slurp(text);
  EXPECT_NE(rendered.find("vantor-render " VANTOR_EXPECTED_VERSION), std::string::npos);
  // Every option --help lists, the manual page lists too.
  std::istringstream help(Run("--help").out);
  int options = 0;
  for (std::string line; std::getline(help, line);) {
    if (line.rfind("  -", 0) != 0) continue;
    std::istringstream words(line);
    for (std::string word; words >> word && word[0] == '-';) {
      if (word.back() == ',') word.pop_back();
      EXPECT_NE(rendered.find(word), std::string::npos) << word;
      ++options;
    }
  }
  EXPECT_GT(options, 15);
}
#endif

#if defined(VANTOR_TEST_JPEG)
TEST_F(RenderTool, DamagedAndCmykJpegsAreRefused) {
  WriteJpeg(dir_ / "whole.jpg", 64, 48);
  const std::string whole = Slurp(dir_ / "whole.jpg");
  std::ofstream(dir_ / "cut.jpg", std::ios::binary) << whole.substr(0, whole.size() / 2);
  WriteJpeg(dir_ / "cmyk.jpg", 32, 32, true);
  const struct {
    const char* file;
    const char* fragment;
  } cases[] = {{"cut.jpg", "cut.jpg: not a valid JPEG ("},
               {"cmyk.jpg", "cmyk.jpg: CMYK JPEG is not supported"}};
  for (const auto& c : cases) {
    const Result r =
        Run("--frames 1 -o " + (dir_ / "out").string() + " " + (dir_ / c.file).string());
    EXPECT_EQ(r.status, 2) << c.file << ": " << r.err;
    EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "out" / "float.png"));
  }
}
#endif

}  // namespace
