// The streaming example (tools/example_stream.cpp), run as a user runs it: its memory is bounded by
// its window, whatever the picture's length; the PNG it writes is whole and the same through any
// window; bad command lines and unwritable files fail with a message and leave no file.
#include "fixtures/Launch.h"

#include <gtest/gtest.h>
#include <png.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The example's geometry; the PNG it writes must show the same (checked below).
constexpr std::int64_t kColumns = 512;
constexpr std::int64_t kRasterHeight = 2;

struct Outcome {
  int status = -1;     // exit status, or -1 when the example did not exit normally
  long peakKiB = 0;    // its peak resident memory
  std::string output;  // what it printed on stdout, then on stderr
  std::string out, err;
};

std::string Contents(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the example and measures its peak resident memory (wait4's figure for that one child).
// Forked and not spawned: a child that shares the test's memory until exec (vfork, posix_spawn)
// inherits the test's own peak, while a forked one starts from the test's present resident pages,
// which stay small (the pictures are read back a row at a time).
Outcome RunExample(const fs::path& log, const std::vector<std::string>& args) {
  std::vector<std::string> words = launch::Words(VANTOR_EXAMPLE_STREAM_PATH);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const std::string logPath = log.string(), errPath = log.string() + ".err";

  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0 && errFd >= 0) {
      ::dup2(fd, 1);
      ::dup2(errFd, 2);
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  Outcome o;
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return o;
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.peakKiB = usage.ru_maxrss;
  o.out = Contents(log);
  o.err = Contents(errPath);
  o.output = o.out + o.err;
  return o;
}

// A PNG read back with libpng, every row decoded (so every chunk's checksum and the image data's
// length are checked). `keep`: also keep the pixels.
struct PngFile {
  bool valid = false;
  std::string message;
  png_uint_32 width = 0, height = 0;
  int colourType = -1, depth = 0;
  std::vector<std::uint8_t> pixels;
};

struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::jmp_buf escape;
  char message[256] = "";
};

void OnPngError(png_structp png, png_const_charp message) {
  auto* r = static_cast<PngReader*>(png_get_error_ptr(png));
  std::snprintf(r->message, sizeof r->message, "%s", message);
  std::longjmp(r->escape, 1);
}
void OnPngWarning(png_structp, png_const_charp) {}

// These functions hold only plain objects, so leaving them by longjmp skips no destructor.
bool ReadHeader(PngReader& r, std::FILE* file, PngFile& out) {
  if (setjmp(r.escape)) return false;
  png_init_io(r.png, file);
  png_set_user_limits(r.png, 0x7fffffff, 0x7fffffff);  // libpng's default stops at 10^6 rows
  png_read_info(r.png, r.info);
  out.width = png_get_image_width(r.png, r.info);
  out.height = png_get_image_height(r.png, r.info);
  out.colourType = png_get_color_type(r.png, r.info);
  out.depth = png_get_bit_depth(r.png, r.info);
  return true;
}
bool ReadRow(PngReader& r, png_bytep row) {
  if (setjmp(r.escape)) return false;
  png_read_row(r.png, row, nullptr);
  return true;
}
bool ReadEnd(PngReader& r) {
  if (setjmp(r.escape)) return false;
  png_read_end(r.png, nullptr);
  return true;
}

PngFile ReadPng(const fs::path& path, bool keep) {
  PngFile out;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    out.message = "cannot open " + path.string();
    return out;
  }
  PngReader r;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, &OnPngError, &OnPngWarning);
  if (r.png != nullptr) r.info = png_create_info_struct(r.png);
  bool ok = r.info != nullptr && ReadHeader(r, file, out) && out.depth == 8 &&
            out.colourType == PNG_COLOR_TYPE_GRAY;
  std::vector<std::uint8_t> row(ok ? out.width : 0);
  for (png_uint_32 y = 0; ok && y < out.height; ++y) {
    ok = ReadRow(r, row.data());
    if (ok && keep) out.pixels.insert(out.pixels.end(), row.begin(), row.end());
  }
  out.valid = ok && ReadEnd(r);
  out.message = r.message;
  png_destroy_read_struct(&r.png, &r.info, nullptr);
  std::fclose(file);
  return out;
}

class ExampleStream : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(::testing::TempDir()) /
           (std::string("vantor_stream_") + info->name() + "_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  Outcome Run(const std::string& name, const std::vector<std::string>& args) {
    std::vector<std::string> all{(dir_ / name).string()};
    all.insert(all.end(), args.begin(), args.end());
    return RunExample(dir_ / "log.txt", all);
  }

  fs::path dir_;
};

TEST_F(ExampleStream, ALongPictureStaysWithinAFewWindowsOfMemoryAndIsWrittenWhole) {
  // A million rows in the long run.
  constexpr std::int64_t kWindow = 64, kLongLines = 500000, kShortLines = 1000;
  // A window's worth: its pixels at 9 bytes each, what a grey float picture keeps a pixel (an
  // 8-byte accumulator and a byte of output). The picture may hold up to twice the window's rows
  // (and a spot's height) so that it shifts rarely: four windows' worth is the bound. The whole
  // long picture's accumulators alone would be 4 GB, some 7000 windows.
  constexpr long kWindowKiB = kWindow * kRasterHeight * kColumns * 9 / 1024;

  const Outcome base = Run("base.png", {"1", "1"});
  const Outcome shortRun = Run("short.png", {std::to_string(kShortLines), std::to_string(kWindow)});
  const Outcome longRun = Run("long.png", {std::to_string(kLongLines), std::to_string(kWindow)});
  ASSERT_EQ(base.status, 0) << base.output;
  ASSERT_EQ(shortRun.status, 0) << shortRun.output;
  ASSERT_EQ(longRun.status, 0) << longRun.output;
  RecordProperty("peak_KiB_1_line", std::to_string(base.peakKiB));
  RecordProperty("peak_KiB_1000_lines", std::to_string(shortRun.peakKiB));
  RecordProperty("peak_KiB_500000_lines", std::to_string(longRun.peakKiB));

  // Above what the process needs for a one-line picture, the window costs a few windows' worth;
  // and the peak does not grow with the length (a hundred times as many lines): within one
  // window's worth, since the allocator's and zlib's own buffers move the peak by some 150 KiB
  // from run to run (keeping every row adds 500 MB).
  EXPECT_LE(longRun.peakKiB - base.peakKiB, 4 * kWindowKiB)
      << "peak " << longRun.peakKiB << " KiB against " << base.peakKiB << " KiB for one line";
  EXPECT_LE(longRun.peakKiB - shortRun.peakKiB, kWindowKiB)
      << "peak " << longRun.peakKiB << " KiB for " << kLongLines << " lines against "
      << shortRun.peakKiB << " KiB for " << kShortLines;

  const PngFile png = ReadPng(dir_ / "long.png", false);
  ASSERT_TRUE(png.valid) << png.message;
  EXPECT_EQ(png.width, kColumns);
  EXPECT_EQ(png.height, kLongLines * kRasterHeight);
}

TEST_F(ExampleStream, WritesTheSameRowsThroughAnyWindow) {
  constexpr std::int64_t kLines = 300;
  std::vector<std::uint8_t> reference;
  for (const std::int64_t window : {std::int64_t{64}, std::int64_t{1}, std::int64_t{7}, kLines}) {
    const Outcome o = Run("picture.png", {std::to_string(kLines), std::to_string(window)});
    ASSERT_EQ(o.status, 0) << o.output;
    const PngFile png = ReadPng(dir_ / "picture.png", true);
    ASSERT_TRUE(png.valid) << "window " << window << ": " << png.message;
    ASSERT_EQ(png.height, kLines * kRasterHeight) << "window " << window;
    if (reference.empty()) {
      reference = png.pixels;
    } else {
      EXPECT_TRUE(png.pixels == reference) << "window " << window;
    }
  }
  // Not a blank picture: the pattern's sync bars show black and white.
  ASSERT_FALSE(reference.empty());
  EXPECT_LT(reference[kColumns * 10 + 1], 64);
  EXPECT_GT(reference[kColumns * 10 + 5], 192);
}

TEST_F(ExampleStream, RefusesBadCommandLinesAndUnwritableFilesLeavingNoFile) {
  struct Case {
    std::vector<std::string> args;  // after the output's name; `{}` with no name at all below
    int status;
    const char* named;  // what the message must name
  };
  const Case cases[] = {
      {{"0"}, 2, "'0'"},
      {{"12abc"}, 2, "'12abc'"},
      {{"-5"}, 2, "'-5'"},
      {{"99999999999999999999"}, 2, "'99999999999999999999'"},
      {{"2000000000"}, 2, "'2000000000'"},  // more rows than a PNG holds
      {{"10", "0"}, 2, "WINDOW_LINES '0'"},
      {{"10", "4", "extra"}, 2, "usage"},
      {{"10", "--colour"}, 2, "unknown option '--colour'"},
      {{"-x", "10"}, 2, "unknown option '-x'"},
  };
  for (const Case& c : cases) {
    const Outcome o = Run("out.png", c.args);
    EXPECT_EQ(o.status, c.status) << c.args[0];
    EXPECT_NE(o.output.find(c.named), std::string::npos) << o.output;
    EXPECT_FALSE(fs::exists(dir_ / "out.png")) << c.args[0];
  }
  const Outcome none = RunExample(dir_ / "log.txt", {});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.output.find("usage"), std::string::npos) << none.output;
  // An unknown option says so on stderr alone; --help prints the usage on stdout, succeeds, and
  // writes nothing, wherever it stands.
  const Outcome unknown = Run("out.png", {"--level", "3"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.out, "");
  EXPECT_NE(unknown.err.find("unknown option '--level'"), std::string::npos) << unknown.err;
  for (const std::vector<std::string>& words : {std::vector<std::string>{"--help"},
                                                {(dir_ / "out.png").string(), "10", "--help"},
                                                {"-h", (dir_ / "out.png").string()}}) {
    const Outcome help = RunExample(dir_ / "log.txt", words);
    EXPECT_EQ(help.status, 0) << words[0];
    EXPECT_EQ(help.out.rfind("usage: vantor_example_stream", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "") << words[0];
    EXPECT_FALSE(fs::exists(dir_ / "out.png")) << words[0];
  }

  // A folder that does not exist: the path is named, nothing is created.
  const fs::path missing = dir_ / "missing" / "out.png";
  const Outcome unwritable = RunExample(dir_ / "log.txt", {missing.string(), "10"});
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.output.find(missing.string()), std::string::npos) << unwritable.output;
  EXPECT_FALSE(fs::exists(dir_ / "missing"));

  // A device, named through a link of the test's own (so a failure of this check removes only the
  // link): not a regular file, so refused before anything is written, and left alone.
  if (fs::exists("/dev/full")) {
    const fs::path device = dir_ / "full";
    fs::create_symlink("/dev/full", device);
    const Outcome full = RunExample(dir_ / "log.txt", {device.string(), "300"});
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.output.find(device.string()), std::string::npos) << full.output;
    EXPECT_TRUE(fs::is_symlink(device));
  }
}

}  // namespace
