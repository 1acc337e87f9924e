// VantorLib::PngWriter: files of any length that libpng and two checkers of others read back
// pixel for pixel, partial passes, and bad input that leaves neither a file nor a temporary.
#include <VantorLibCpp/VantorLibCpp.h>

#include "picture/PngWriterAccess.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using VantorLib::PngWriter;
using VantorLib::RowLayout;

// Counts the bytes a caller hands in, not those the file holds: Bgrx32 takes 4 here and 3 in the
// file. Whatever is neither Bgrx32 nor Rgb24 counts as one byte.
std::size_t PixelBytes(RowLayout layout) {
  return layout == RowLayout::Bgrx32 ? 4 : layout == RowLayout::Rgb24 ? 3 : 1;
}

// Row `y` of a test picture in `layout`: smooth areas, edges and noise, so every filter is chosen
// somewhere; Bgrx32's fourth byte is not 0, which the file must drop.
std::vector<std::uint8_t> TestRow(std::int64_t y, std::int32_t columns, RowLayout layout) {
  std::vector<std::uint8_t> row(PixelBytes(layout) * static_cast<std::size_t>(columns));
  // Seeded from the row number alone, so a row comes out the same whenever it is made, and no
  // state passes from one row to the next. The unsigned products wrap, which is well defined.
  std::uint32_t noise = static_cast<std::uint32_t>(y) * 2654435761u + 12345u;
  for (std::size_t i = 0; i < row.size(); ++i) {
    noise = noise * 1664525u + 1013904223u;
    const std::size_t x = i / PixelBytes(layout);
    // `i` counts bytes and `x` pixels, so the bytes of one pixel differ. In Bgrx32, pixel 8 of row
    // 0 gets 24, 25, 26 and 27, the last being the byte the file leaves out.
    const auto smooth = static_cast<std::uint8_t>(x * 3 + static_cast<std::size_t>(y) * 5 + i % 4);
    // Blocks of 8 by 8 pixels, every third one noise: in rows 0 to 7 pixels 0 to 7 and 24 to 31,
    // in rows 8 to 15 pixels 16 to 23. A picture 3 pixels wide lies in one block column, so there
    // whole rows are noise or smooth. The noise takes the generator's top byte, as its low bits
    // repeat after short periods.
    row[i] = (x / 8 + static_cast<std::size_t>(y) / 8) % 3 == 0
                 ? static_cast<std::uint8_t>(noise >> 24)
                 : smooth;
  }
  return row;
}

// The bytes a reader of the PNG must give for a row: RGB (or grey) without Bgrx32's order.
std::vector<std::uint8_t> AsFileBytes(const std::vector<std::uint8_t>& row, RowLayout layout) {
  // The other two layouts already have the file's byte order and pass through unchanged.
  if (layout != RowLayout::Bgrx32) return row;
  std::vector<std::uint8_t> rgb;
  // Needs a length that is a multiple of 4. The bytes 1, 2, 3, 9 become 3, 2, 1.
  for (std::size_t i = 0; i < row.size(); i += 4) {
    rgb.insert(rgb.end(), {row[i + 2], row[i + 1], row[i]});
  }
  return rgb;
}

// A PNG read back through libpng, with the row limit raised to the format's own, warnings
// collected: every chunk's CRC and the image data's length are checked on the way.
struct ReadBack {
  // Stays false unless ReadAll gets through the end of the file, so a failure at any step needs no
  // extra marking.
  bool ok = false;
  std::string error, warnings;
  png_uint_32 width = 0, height = 0;
  // -1 is no PNG colour type, whereas 0 is grey; a header that was never read cannot pass for a
  // grey one.
  int colourType = -1, depth = 0;
  // Lets the million-row files be compared without holding their pixels in memory.
  std::uint32_t crc = 0;  // of every pixel byte, top to bottom
  std::vector<std::uint8_t> pixels;
};

// The state shared by Read, ReadAll and the two callbacks: libpng keeps a pointer to it and gives
// it back through png_get_error_ptr. It owns nothing by itself; Read creates and destroys the
// libpng structures.
struct Reader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::jmp_buf escape;
  ReadBack* out = nullptr;
};

// libpng requires that an error handler does not return, so this one jumps back to the setjmp in
// ReadAll. The message is copied first, as it may not outlive the jump.
void OnError(png_structp png, png_const_charp message) {
  auto* r = static_cast<Reader*>(png_get_error_ptr(png));
  r->out->error = message;
  std::longjmp(r->escape, 1);
}
// Returns, so reading goes on; the messages pile up and the test compares them with an empty
// string.
void OnWarning(png_structp png, png_const_charp message) {
  static_cast<Reader*>(png_get_error_ptr(png))->out->warnings += std::string(message) + "; ";
}

// Holds only plain objects, so leaving it by longjmp skips no destructor.
bool ReadAll(Reader& r, std::FILE* file, png_bytep row, std::size_t rowBytes, bool keep) {
  // Gives 0 on the direct call. An error in a later libpng call lands here again with 1, and the
  // function reports failure. It must precede those calls, since OnError jumps to whatever
  // `escape` holds.
  if (setjmp(r.escape)) return false;
  png_init_io(r.png, file);
  // Has to come before png_read_info, which holds the header's width and height against these
  // limits.
  png_set_user_limits(r.png, 0x7fffffff, 0x7fffffff);
  png_read_info(r.png, r.info);
  r.out->width = png_get_image_width(r.png, r.info);
  r.out->height = png_get_image_height(r.png, r.info);
  r.out->colourType = png_get_color_type(r.png, r.info);
  r.out->depth = png_get_bit_depth(r.png, r.info);
  // The caller sized `row` before the header was known. png_read_row writes a full row of the
  // file, so a longer one would run past the buffer.
  if (png_get_rowbytes(r.png, r.info) != rowBytes) {
    r.out->error = "unexpected row bytes";
    return false;
  }
  std::uint32_t crc = 0;
  for (png_uint_32 y = 0; y < r.out->height; ++y) {
    png_read_row(r.png, row, nullptr);
    // zlib's crc32 carries on from the value passed in, so chaining the rows gives the CRC of all
    // pixels as one block, whatever the row size.
    crc = static_cast<std::uint32_t>(::crc32(crc, row, static_cast<uInt>(rowBytes)));
    if (keep) r.out->pixels.insert(r.out->pixels.end(), row, row + rowBytes);
  }
  r.out->crc = crc;
  // Reads on to the end chunk, so damage after the last row still reaches OnError and makes the
  // result false.
  png_read_end(r.png, nullptr);
  return true;
}

// `rowBytes` is the row size in the file, 3 bytes for each colour pixel even where the source was
// Bgrx32. The row buffer, the result and the file handle live here and not in ReadAll, so a jump
// out of libpng leaves them to be released normally. With `keep` false only the CRC is gathered.
ReadBack Read(const fs::path& path, std::size_t rowBytes, bool keep = true) {
  ReadBack out;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    out.error = "cannot open " + path.string();
    return out;
  }
  Reader r;
  // Set before libpng gets the pointer, because both callbacks write through it.
  r.out = &out;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, &OnError, &OnWarning);
  r.info = png_create_info_struct(r.png);
  std::vector<png_byte> row(rowBytes);
  out.ok = ReadAll(r, file, row.data(), rowBytes, keep);
  png_destroy_read_struct(&r.png, &r.info, nullptr);
  std::fclose(file);
  return out;
}

// Runs the command through the shell and appends pclose's raw wait status, so success ends in
// "exit 0" while an exit code of 1 shows as "exit 256". If no pipe can be opened the text is
// empty, which equals no expected output.
std::string Output(const std::string& command) {
  std::string text;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    // Drains the pipe to its end before pclose; closing earlier could kill a command that is still
    // printing.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      text.append(buffer, n);
    text += "exit " + std::to_string(::pclose(pipe));
  }
  return text;
}

// Sorted, because a directory iterator promises no order. Names with a leading dot are included,
// which is how a leftover temporary shows up.
std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A file that cannot be opened gives an empty string, which differs from the text the caller looks
// for.
std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Points the descriptor of this process's open temporary in `dir` at /dev/full, as if the disk
// had filled up after it was created.
bool FillTheDisk(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    // The error code form is used so that a descriptor whose link cannot be read is passed over
    // instead of throwing.
    std::error_code error;
    const fs::path target = fs::read_symlink(entry.path(), error);
    // The temporary is known by its folder and its leading dot. The links in /proc hold resolved
    // paths and the comparison is textual, so `dir` must be canonical.
    if (error || target.parent_path() != dir || target.filename().string()[0] != '.') continue;
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) return false;
    const int fd = std::stoi(entry.path().filename());
    // dup2 swaps the file behind the same descriptor number, so the writer carries on unaware and
    // its next real write fails with ENOSPC. The copy keeps the device open, so `full` can be
    // closed either way.
    const bool done = ::dup2(full, fd) == fd;
    ::close(full);
    return done;
  }
  return false;
}

// Gives each test an empty folder of its own, named after the test and the process id so that
// parallel runs do not meet. The tests can therefore compare complete listings.
class PngWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(::testing::TempDir()) /
           (std::string("vantor_png_") + info->name() + "_" + std::to_string(::getpid()));
    // An earlier run that died before TearDown may have left a folder of the same name.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Possible only once the folder exists. Without it a symbolic link in the temporary path would
    // keep FillTheDisk from matching.
    dir_ = fs::canonical(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

// What was written, kept so that the outside checkers can be run once over all the files at the
// end.
struct Written {
  fs::path path;
  RowLayout layout;
  std::int32_t columns;
  std::int64_t rows;
  std::uint32_t crc;  // of the file's pixel bytes
};

// Writes 48 files, from 4 lengths, 3 layouts and 4 compression levels, and reads each back at
// once.
TEST_F(PngWriterTest, FilesOfAnyLengthReadBackPixelForPixelAndCheckersOfOthersAgree) {
  const RowLayout layouts[] = {RowLayout::Grey8, RowLayout::Rgb24, RowLayout::Bgrx32};
  std::vector<Written> written;
  for (const std::int64_t rows : {1, 2, 1000, 1000000}) {
    // Long pictures narrow, so that the whole table stays quick.
    const std::int32_t columns = rows > 1000 ? 3 : 37;
    for (const RowLayout layout : layouts) {
      for (const int level : {0, 1, 6, 9}) {
        // Length, layout and level all go into the name, so no file replaces another; the count of
        // files further down relies on that.
        const fs::path path =
            dir_ / ("p" + std::to_string(rows) + "_" + std::to_string(static_cast<int>(layout)) +
                    "_" + std::to_string(level) + ".png");
        PngWriter png(path.string(), columns, layout, level);
        std::uint32_t crc = 0;
        std::vector<std::uint8_t> expected;
        for (std::int64_t y = 0; y < rows; ++y) {
          const std::vector<std::uint8_t> row = TestRow(y, columns, layout);
          png.Write(y, row.data(), row.size());
          const std::vector<std::uint8_t> file = AsFileBytes(row, layout);
          crc =
              static_cast<std::uint32_t>(::crc32(crc, file.data(), static_cast<uInt>(file.size())));
          if (rows <= 1000) expected.insert(expected.end(), file.begin(), file.end());
        }
        EXPECT_EQ(png.Rows(), rows);
        png.Close();
        // Bgrx32 counts 3 here, since its fourth byte is not stored.
        const std::size_t rowBytes =
            static_cast<std::size_t>(columns) * (layout == RowLayout::Grey8 ? 1 : 3);
        const ReadBack back = Read(path, rowBytes, rows <= 1000);
        const std::string what = path.filename().string();
        // Stops the test, because after a failed read the other fields may still hold their
        // defaults.
        ASSERT_TRUE(back.ok) << what << ": " << back.error;
        EXPECT_EQ(back.warnings, "") << what;
        EXPECT_EQ(back.width, static_cast<png_uint_32>(columns)) << what;
        EXPECT_EQ(back.height, static_cast<png_uint_32>(rows)) << what;
        EXPECT_EQ(back.depth, 8) << what;
        EXPECT_EQ(back.colourType,
                  layout == RowLayout::Grey8 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB)
            << what;
        EXPECT_EQ(back.crc, crc) << what;
        if (rows <= 1000) {
          EXPECT_TRUE(back.pixels == expected) << what;
        }
        written.push_back({path, layout, columns, rows, crc});
      }
    }
  }
  EXPECT_EQ(Listing(dir_).size(), written.size()) << "a temporary left behind";

  // Debian's pngcheck, and Pillow's decoder: both must be installed (CI installs the packages
  // pngcheck and python3-pil); a missing one fails here rather than passing unchecked.
  std::string files;
  for (const Written& w : written) files += " '" + w.path.string() + "'";
  // With -q pngcheck prints only about errors, so for good files the exit status is the whole
  // output.
  const std::string pngcheck = Output("pngcheck -q" + files + " 2>&1");
  EXPECT_EQ(pngcheck, "exit 0") << "pngcheck (Debian package pngcheck) disagrees or is missing";
  // load() forces the full decode, as open() reads little more than the header. Each file yields
  // one line of mode, width, height and the CRC of its pixels, comparable with the one taken while
  // writing.
  const std::string pillow = Output(
      "/usr/bin/python3 -c \"import sys, zlib\nfrom PIL import Image\nImage.MAX_IMAGE_PIXELS = "
      "None\n"
      "for p in sys.argv[1:]:\n  im = Image.open(p); im.load()\n"
      "  print(im.mode, im.size[0], im.size[1], zlib.crc32(im.tobytes()))\"" +
      files + " 2>&1");
  std::ostringstream expected;
  for (const Written& w : written) {
    expected << (w.layout == RowLayout::Grey8 ? "L" : "RGB") << ' ' << w.columns << ' ' << w.rows
             << ' ' << w.crc << '\n';
  }
  // Both lists follow the order of `written`. Standard error is merged in, so even a warning
  // breaks the equality.
  EXPECT_EQ(pillow, expected.str() + "exit 0") << "Pillow (Debian package python3-pil)";
}

TEST_F(PngWriterTest, APartialPassClosedAfterAnyRowIsAValidFileOfExactlyThoseRows) {
  const VantorLib::Aperture spot = VantorLib::GaussianAperture(1.0);
  for (const std::int64_t lines : {1, 3, 40}) {
    for (const bool grey : {true, false}) {
      const RowLayout layout = grey ? RowLayout::Grey8 : RowLayout::Bgrx32;
      VantorLib::Picture picture(spot, 29, 3, 2, VantorLib::Arithmetic::Fixed,
                                 grey ? VantorLib::Channels::Grey : VantorLib::Channels::Colour);
      const fs::path path = dir_ / "partial.png";
      PngWriter png(path.string(), 29, layout, 1);
      const VantorLib::Picture::RowSink sink = png.Sink();
      std::vector<std::uint8_t> handedOut;
      // Passes each row to the writer first, then records it in the file's byte order, so
      // `handedOut` is what the file must contain.
      const VantorLib::Picture::RowSink both = [&](std::int64_t row, const std::uint8_t* pixels,
                                                   std::size_t bytes) {
        sink(row, pixels, bytes);
        const std::vector<std::uint8_t> file =
            AsFileBytes(std::vector<std::uint8_t>(pixels, pixels + bytes), layout);
        handedOut.insert(handedOut.end(), file.begin(), file.end());
      };
      // The pass stops after `lines` lines, its last rows never finished: the file holds what
      // was handed out, whatever that is.
      for (std::int64_t line = 0; line < lines; ++line) {
        // 29 pixels with one sample each for grey, or three each for colour.
        std::vector<double> samples(grey ? 29 : 87);
        for (std::size_t i = 0; i < samples.size(); ++i) {
          samples[i] = static_cast<double>((i * 7 + static_cast<std::size_t>(line) * 3) % 11) / 10;
        }
        picture.PaintLine(line, 0, samples.data(), samples.size());
        picture.FinishLines(line + 1, layout, both);
      }
      // Closing a writer that has no row throws, so each pass must have handed out at least one by
      // now.
      ASSERT_GT(png.Rows(), 0) << lines;
      const std::int64_t rows = png.Rows();
      png.Close();
      const ReadBack back = Read(path, grey ? 29 : 87);
      ASSERT_TRUE(back.ok) << back.error;
      EXPECT_EQ(back.height, static_cast<png_uint_32>(rows));
      EXPECT_TRUE(back.pixels == handedOut) << lines << " lines";
      // The same path is used on every turn, so from the second on Close also replaces an existing
      // file.
      EXPECT_EQ(Listing(dir_), std::vector<std::string>{"partial.png"});
    }
  }
}

TEST_F(PngWriterTest, AWriterNotClosedLeavesNoFileAndNoTemporary) {
  const std::vector<std::uint8_t> row = TestRow(0, 16, RowLayout::Rgb24);
  for (const int rows : {0, 1, 5000}) {
    {
      // The inner block destroys the writer before the folder is checked again. The temporary is
      // there from construction, even when no row follows.
      PngWriter png((dir_ / "never.png").string(), 16, RowLayout::Rgb24);
      for (int y = 0; y < rows; ++y) png.Write(y, row.data(), row.size());
      EXPECT_EQ(Listing(dir_).size(), 1u) << "the temporary, while writing";
    }
    EXPECT_TRUE(Listing(dir_).empty()) << rows << " rows";
  }
  // Moving: the moved-to writer owns the file; assigning over a writer discards its own.
  PngWriter first((dir_ / "first.png").string(), 16, RowLayout::Rgb24);
  PngWriter second((dir_ / "second.png").string(), 16, RowLayout::Rgb24);
  first.Write(0, row.data(), row.size());
  // Two temporaries exist before this line and one after it: the one `second` had is discarded.
  // The target path moves along with the file, so closing `second` yields first.png.
  second = std::move(first);
  EXPECT_EQ(Listing(dir_).size(), 1u);
  EXPECT_THROW(first.Write(0, row.data(), row.size()), std::logic_error);  // NOLINT: moved from
  second.Close();
  EXPECT_EQ(Listing(dir_), std::vector<std::string>{"first.png"});
}

TEST_F(PngWriterTest, ASymbolicLinkIsFollowedTheFileItNamesReplacedAndTheLinkKept) {
  std::ofstream(dir_ / "real.png") << "the old picture";
  fs::create_symlink("real.png", dir_ / "link.png");
  const std::vector<std::uint8_t> row = TestRow(3, 5, RowLayout::Grey8);
  PngWriter png((dir_ / "link.png").string(), 5, RowLayout::Grey8);
  png.Write(0, row.data(), row.size());
  png.Close();
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.png"));
  // Read through the real name, which shows that the new picture replaced the target and not the
  // link.
  const ReadBack back = Read(dir_ / "real.png", 5);
  ASSERT_TRUE(back.ok) << back.error;
  EXPECT_TRUE(back.pixels == row);

  fs::create_symlink("/dev/null", dir_ / "device.png");
  fs::create_symlink("nothing.png", dir_ / "dangling.png");
  EXPECT_THROW(PngWriter((dir_ / "device.png").string(), 5, RowLayout::Grey8),
               std::invalid_argument);
  // Caught by hand because the message is checked as well as the type.
  try {
    PngWriter((dir_ / "dangling.png").string(), 5, RowLayout::Grey8);
    ADD_FAILURE() << "a link to nothing was taken";
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot follow the symbolic link: No such file"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(Listing(dir_),
            (std::vector<std::string>{"dangling.png", "device.png", "link.png", "real.png"}));
}

// Every refusal: the documented exception, a message naming the reason, the file that was at the
// path untouched, and no temporary left.
TEST_F(PngWriterTest, BadInputIsRefusedByNameAndLeavesNothingBehind) {
  const fs::path out = dir_ / "out.png";
  const std::int32_t columns = 10;
  const std::vector<std::uint8_t> grey(10, 7), rgb(30, 7), bgrx(40, 7);
  ::mkfifo((dir_ / "fifo").c_str(), 0600);
  fs::create_directory(dir_ / "folder");
  using Steps = std::function<void()>;
  // Makes a fresh writer on the path holding the old picture. Used as a temporary, it is destroyed
  // while the exception unwinds, before the folder is listed.
  const auto open = [&](RowLayout layout = RowLayout::Grey8) {
    return PngWriter(out.string(), columns, layout);
  };
  // `steps` runs until it throws, `type` is the kind the loop below must catch, and `named` is a
  // part the message must contain.
  const struct Case {
    const char* what;
    Steps steps;
    const char* type;  // the exception's kind
    const char* named;
  } cases[] = {
      {"a row out of order",
       [&] {
         PngWriter png = open();
         png.Write(0, grey.data(), 10);
         png.Write(2, grey.data(), 10);
       },
       "out_of_range", "row 2 is out of order: the next row is 1"},
      {"a row repeated",
       [&] {
         PngWriter png = open();
         png.Write(0, grey.data(), 10);
         png.Write(0, grey.data(), 10);
       },
       "out_of_range", "row 0 is out of order: the next row is 1"},
      {"a negative row", [&] { open().Write(-1, grey.data(), 10); }, "out_of_range",
       "row -1 is out of order"},
      {"a wrong byte count", [&] { open().Write(0, grey.data(), 9); }, "invalid_argument",
       "row 0 has 9 bytes, not the 10 of a Grey8 row of 10 pixels"},
      {"a row of another layout", [&] { open().Write(0, bgrx.data(), 40); }, "invalid_argument",
       "has 40 bytes (a row of Bgrx32), not the 10 of a Grey8 row"},
      {"rows of another layout from a picture",
       [&] {
         PngWriter png = open(RowLayout::Rgb24);
         VantorLib::Picture picture(VantorLib::GaussianAperture(1.0), columns, 2, 1,
                                    VantorLib::Arithmetic::Float, VantorLib::Channels::Grey);
         picture.Finish(1, RowLayout::Grey8, png.Sink());
       },
       "invalid_argument", "(a row of Grey8), not the 30 of a Rgb24 row"},
      {"the format's row limit", [&] { open().Write(PngWriter::kMaxRows, grey.data(), 10); },
       "out_of_range", "row 2147483647 is past the last row a PNG can hold (2147483646)"},
      {"a row past the limit, reached",
       [&] {
         PngWriter png = open();
         // With the limit at 2, rows 0 and 1 fit and row 2 is refused, which the real limit would
         // need over two thousand million rows to show.
         VantorLib::detail::PngWriterAccess::LowerRowLimit(png, 2);
         png.Write(0, grey.data(), 10);
         png.Write(1, grey.data(), 10);
         png.Write(2, grey.data(), 10);
       },
       "out_of_range", "row 2 is past the last row a PNG can hold (1)"},
      {"a null row", [&] { open().Write(0, nullptr, 10); }, "invalid_argument",
       "the pixels are a null pointer"},
      {"close with no row", [&] { open().Close(); }, "logic_error",
       "no row was written, and a PNG needs at least one"},
      {"close twice",
       [&] {
         // Has its own path because the first Close succeeds and would replace the old picture in
         // out.png. The result is removed before the second Close throws, so the final listing
         // still holds.
         PngWriter png((dir_ / "twice.png").string(), columns, RowLayout::Grey8);
         png.Write(0, grey.data(), 10);
         png.Close();
         fs::remove(dir_ / "twice.png");
         png.Close();
       },
       "logic_error", "twice.png is closed"},
      {"columns 0", [&] { PngWriter(out.string(), 0, RowLayout::Grey8); }, "invalid_argument",
       "columns 0 is not positive"},
      {"level 10", [&] { PngWriter(out.string(), 4, RowLayout::Grey8, 10); }, "invalid_argument",
       "compression level 10 is not 0 to 9"},
      {"level -1", [&] { PngWriter(out.string(), 4, RowLayout::Grey8, -1); }, "invalid_argument",
       "compression level -1 is not 0 to 9"},
      {"an unknown layout", [&] { PngWriter(out.string(), 4, static_cast<RowLayout>(7)); },
       "invalid_argument", "layout 7 is not Bgrx32 (0), Rgb24 (1) or Grey8 (2)"},
      {"an empty path", [&] { PngWriter("", 4, RowLayout::Grey8); }, "invalid_argument",
       "the path is empty"},
      {"a folder", [&] { PngWriter((dir_ / "folder").string(), 4, RowLayout::Grey8); },
       "invalid_argument", "folder is a folder, not a regular file"},
      {"a pipe", [&] { PngWriter((dir_ / "fifo").string(), 4, RowLayout::Grey8); },
       "invalid_argument", "fifo is a pipe, not a regular file"},
      {"a device", [&] { PngWriter("/dev/null", 4, RowLayout::Grey8); }, "invalid_argument",
       "/dev/null is a character device, not a regular file"},
      {"a missing folder",
       [&] { PngWriter((dir_ / "missing" / "out.png").string(), 4, RowLayout::Grey8); },
       "system_error", "missing: No such file or directory"},
      {"a full disk",
       [&] {
         PngWriter png = open();
         // A failed ASSERT leaves only this lambda; the loop then sees no exception and the case
         // fails on its type.
         ASSERT_TRUE(FillTheDisk(dir_));
         // The failure may surface in a Write or only in Close, depending on buffering; both count
         // as the same case.
         for (int y = 0; y < 100; ++y) png.Write(y, grey.data(), 10);
         png.Close();
       },
       "system_error", "No space left on device"},
      {"a call after a failed write",
       [&] {
         PngWriter png = open();
         ASSERT_TRUE(FillTheDisk(dir_));
         png.Write(0, grey.data(), 10);
         // The first failure is swallowed here so that the next Write alone decides the outcome:
         // it must report the earlier failure, not a new system error.
         try {
           png.Close();
         } catch (const std::system_error&) {
         }
         png.Write(1, grey.data(), 10);
       },
       "logic_error", "an earlier write failed, the file is gone (PngWriter: "},
  };
  for (const Case& c : cases) {
    // Written anew for every case, so one case cannot spoil the check of the next.
    std::ofstream(out, std::ios::binary) << "the old picture";
    std::string type = "none", message;
    // The order of the handlers matters: invalid_argument and out_of_range derive from logic_error
    // and must be tried before it, or they would be recorded as plain logic errors.
    try {
      c.steps();
    } catch (const std::system_error& e) {
      type = "system_error";
      message = e.what();
    } catch (const std::invalid_argument& e) {
      type = "invalid_argument";
      message = e.what();
    } catch (const std::out_of_range& e) {
      type = "out_of_range";
      message = e.what();
    } catch (const std::logic_error& e) {
      type = "logic_error";
      message = e.what();
    }
    EXPECT_EQ(type, c.type) << c.what << ": " << message;
    EXPECT_NE(message.find(c.named), std::string::npos) << c.what << ": " << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << c.what;
    EXPECT_EQ(Contents(out), "the old picture") << c.what;
    std::vector<std::string> after = Listing(dir_);
    EXPECT_EQ(after, (std::vector<std::string>{"fifo", "folder", "out.png"})) << c.what;
  }
  // The refused pipe must still be a pipe, not a regular file of the same name.
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo"));
}

// A file-size limit (in a child process, whose limit is its own): the write fails with the
// system's reason, and the child leaves nothing.
TEST_F(PngWriterTest, AFileSizeLimitFailsTheWriteWithTheSystemsReason) {
  // Carries the exception's text from the child to the parent.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    // Soft and hard limit alike. An unprivileged process cannot raise a hard limit again, so it
    // must not be set in the test process itself.
    const struct rlimit small = {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &small);
    std::string message = "no failure";
    try {
      // Level 0 stores the pixels uncompressed: 100 rows of 256 bytes are 25600 bytes, well past
      // 4096. The writer lives inside the try block so that unwinding destroys it; _exit below
      // would run no destructor.
      PngWriter png((dir_ / "big.png").string(), 256, RowLayout::Grey8, 0);
      for (std::int64_t y = 0; y < 100; ++y) {
        const std::vector<std::uint8_t> row = TestRow(y, 256, RowLayout::Grey8);
        png.Write(y, row.data(), row.size());
      }
      png.Close();
    } catch (const std::exception& e) {
      message = e.what();
    }
    // The message is sent even when nothing failed, as "no failure". _exit then ends the child
    // without going back into the test framework, whose teardown belongs to the parent.
    const ssize_t written = ::write(pipeFds[1], message.data(), message.size());
    ::_exit(written > 0 ? 0 : 1);
  }
  ::close(pipeFds[1]);
  std::string message;
  char buffer[512];
  // Ends when no write end remains open, which is why the parent closed its own copy first;
  // otherwise read would wait for ever.
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    message.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  // Reaps the child, so whatever it did to the folder is finished before the listing below.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(message.find("big.png: cannot write the file: File too large"), std::string::npos)
      << message;
  EXPECT_TRUE(Listing(dir_).empty());
}

}  // namespace
