// vantor-render as a user meets it: the default run, an input picture, each variant, and every kind
// of bad input (exit status 2, one line naming the problem, no output files).
#include <png.h>
#if defined(VANTOR_TEST_JPEG)
#include <jpeglib.h>
#include <cstdio>
#endif

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Decoded {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

Decoded DecodePng(const fs::path& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  Decoded out;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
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

#if defined(VANTOR_TEST_JPEG)
void WriteJpeg(const fs::path& path, int width, int height) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
  while (info.next_scanline < info.image_height) {
    for (int x = 0; x < width; ++x) {
      row[static_cast<std::size_t>(x) * 3] = static_cast<std::uint8_t>(x * 255 / width);
      row[static_cast<std::size_t>(x) * 3 + 1] = 128;
      row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<std::uint8_t>(info.next_scanline * 4);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(file);
}
#endif

struct Result {
  int status;
  std::string out, err;
};

class RenderTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() /
        ("vantor-render-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the tool with `args` (paths here never need quoting: they are this test's own).
  Result Run(const std::string& args) {
    const fs::path out = dir_ / "stdout.txt", err = dir_ / "stderr.txt";
    const std::string command = std::string(VANTOR_RENDER_PATH) + " " + args + " >" + out.string() +
                                " 2>" + err.string() + " </dev/null";
    const int raw = std::system(command.c_str());
    Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(out), Slurp(err)};
    fs::remove(out);
    fs::remove(err);
    return r;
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
  // 160 samples x 4, 120 lines x 4, an 11 x 11 spot: two apertures of margin in float, one in
  // fixed.
  ExpectPicture(out / "float.png", 2 * 11 + 640, 2 * 11 + 480);
  ExpectPicture(out / "fixed.png", 11 + 640, 11 + 480);
  ASSERT_EQ(DecodePng(out / "difference.png").width, 11u + 640);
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
  ExpectPicture(dir_ / "f" / "float.png", 2 * 3 + 60, 2 * 2 + 90);
  EXPECT_FALSE(fs::exists(dir_ / "f" / "fixed.png"));

  const Result x =
      Run("--input " + (dir_ / "in.png").string() +
          " --variant fixed --lines 30 --samples 20 --raster-height 3 --aperture disk:2 "
          "--levels 4 --frames 1 --out " +
          (dir_ / "x").string());
  ASSERT_EQ(x.status, 0) << x.err;
  ExpectPicture(dir_ / "x" / "fixed.png", 5 + 60, 5 + 90);
  EXPECT_FALSE(fs::exists(dir_ / "x" / "float.png"));
}

#if defined(VANTOR_TEST_JPEG)
TEST_F(RenderTool, JpegInput) {
  WriteJpeg(dir_ / "in.jpg", 64, 48);
  const Result r =
      Run("--input " + (dir_ / "in.jpg").string() +
          " --lines 24 --samples 16 --raster-height 2 --frames 1 --out " + (dir_ / "j").string());
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectPicture(dir_ / "j" / "float.png", 2 * 11 + 32, 2 * 11 + 48);  // gaussian:1.5 is 11 x 11
}
#endif

TEST_F(RenderTool, BadInputIsOneLineExitTwoAndNoFiles) {
  std::ofstream(dir_ / "text.txt") << "not a picture";
  std::ofstream(dir_ / "broken.png", std::ios::binary) << "\x89PNG\r\n\x1a\n garbage";
  std::ofstream(dir_ / "broken.jpg", std::ios::binary) << "\xff\xd8\xff garbage";
  std::ofstream(dir_ / "a-file") << "in the way";
  const std::string in = dir_.string();
  const struct {
    std::string args, fragment;
  } cases[] = {
      {"--input " + in + "/missing.png", "missing.png: cannot be read"},
      {"--input " + in + "/text.txt", "text.txt: not a PNG"},
      {"--input " + in + "/broken.png", "broken.png: not a valid PNG"},
      {"--input " + in + "/broken.jpg", "broken.jpg: "},
      {"--input " + in, "is a folder"},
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
      {"--samples 2000000 --raster-height 2000", "geometry refused: PixelOutBufferCpp"},
      {"--samples 20000 --lines 20000 --raster-height 1", "over the limit"},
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
  for (const char* option : {"--input", "--lines", "--samples", "--raster-height", "--levels",
                             "--aperture", "--variant", "--frames", "--out"}) {
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
  EXPECT_NE(r.out.find("default gaussian:1.5"), std::string::npos);
}

}  // namespace
