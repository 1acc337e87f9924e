// Plays a session of picture calls through the C++ VantorLib::Picture and writes every byte it
// hands out, so the Python tests can compare the package's rows with the C++ library's for the
// same session. Usage: picture_session SCRIPT OUTPUT
//
// SCRIPT has one call a line; numbers are decimal integers or C hexadecimal floats (exact):
//   aperture weights W H w...  |  aperture gaussian SIGMA  |  aperture disk R  |  aperture box W H
//   picture COLUMNS RASTER_HEIGHT WINDOW_LINES ARITHMETIC CHANNELS   (the enumerators' values)
//   paint LINE COLUMN N R G B  |  grey LINE COLUMN N VALUE  |  line LINE COLUMN COUNT v...
//   finish_lines LINE LAYOUT  |  finish LINES LAYOUT  |  convert  |  copy_held LAYOUT
// OUTPUT gets one record a handed-out row, 'R' row bytes pixels; one a conversion, 'C' first end;
// one a copy of all held rows, 'K' first count bytes pixels; after each finishing call, 'P' first
// open line and finished rows (integers as native int64 / uint64).
#include <VantorLibCpp/VantorLibCpp.h>

#include "fixtures/RowLayouts.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

double Real(std::istream& in) {
  std::string token;
  if (!(in >> token)) throw std::runtime_error("a number is missing");
  char* end = nullptr;
  const double value = std::strtod(token.c_str(), &end);
  if (*end != '\0') throw std::runtime_error("not a number: " + token);
  return value;
}

std::int64_t Integer(std::istream& in) {
  std::int64_t value = 0;
  if (!(in >> value)) throw std::runtime_error("an integer is missing");
  return value;
}

std::int32_t Int32(std::istream& in) {
  return static_cast<std::int32_t>(Integer(in));
}

class Output {
 public:
  explicit Output(const char* path) : file_(path, std::ios::binary) {
    if (!file_) throw std::runtime_error(std::string("cannot write ") + path);
  }
  void Tag(char tag) { file_.put(tag); }
  void Number(std::int64_t value) { file_.write(reinterpret_cast<const char*>(&value), 8); }
  void Bytes(const std::uint8_t* data, std::size_t bytes) {
    const std::uint64_t count = bytes;
    file_.write(reinterpret_cast<const char*>(&count), 8);
    file_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(bytes));
  }
  void Close() {
    file_.close();
    if (!file_) throw std::runtime_error("writing the output failed");
  }

 private:
  std::ofstream file_;
};

void Play(std::istream& script, Output& out) {
  std::optional<VantorLib::Aperture> aperture;
  std::optional<VantorLib::Picture> picture;
  const auto sink = [&out](std::int64_t row, const std::uint8_t* pixels, std::size_t bytes) {
    out.Tag('R');
    out.Number(row);
    out.Bytes(pixels, bytes);
  };
  const auto progress = [&out, &picture] {
    out.Tag('P');
    out.Number(picture->FirstOpenLine());
    out.Number(picture->FinishedRows());
  };
  std::string text;
  while (std::getline(script, text)) {
    std::istringstream in(text);
    std::string call;
    if (!(in >> call)) continue;
    if (call == "aperture") {
      std::string kind;
      in >> kind;
      if (kind == "weights") {
        const std::int32_t w = Int32(in), h = Int32(in);
        std::vector<double> weights(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        for (double& weight : weights) weight = Real(in);
        aperture.emplace(Imaging::Size{w, h}, std::move(weights));
      } else if (kind == "gaussian") {
        aperture.emplace(VantorLib::GaussianAperture(Real(in)));
      } else if (kind == "disk") {
        aperture.emplace(VantorLib::DiskAperture(Real(in)));
      } else if (kind == "box") {
        const std::int32_t w = Int32(in), h = Int32(in);
        aperture.emplace(VantorLib::BoxAperture(Imaging::Size{w, h}));
      } else {
        throw std::runtime_error("unknown aperture " + kind);
      }
    } else if (call == "picture") {
      if (!aperture) throw std::runtime_error("picture before aperture");
      const std::int32_t columns = Int32(in), rh = Int32(in), window = Int32(in);
      const auto arithmetic = static_cast<VantorLib::Arithmetic>(Int32(in));
      const auto channels = static_cast<VantorLib::Channels>(Int32(in));
      picture.emplace(*aperture, columns, rh, window, arithmetic, channels);
    } else if (!picture) {
      throw std::runtime_error(call + " before picture");
    } else if (call == "paint") {
      const std::int64_t line = Integer(in);
      const std::int32_t column = Int32(in), n = Int32(in);
      const double r = Real(in), g = Real(in), b = Real(in);
      picture->Paint(line, column, n, r, g, b);
    } else if (call == "grey") {
      const std::int64_t line = Integer(in);
      const std::int32_t column = Int32(in), n = Int32(in);
      picture->Paint(line, column, n, Real(in));
    } else if (call == "line") {
      const std::int64_t line = Integer(in);
      const std::int32_t column = Int32(in);
      std::vector<double> samples(static_cast<std::size_t>(Integer(in)));
      for (double& sample : samples) sample = Real(in);
      picture->PaintLine(line, column, samples.data(), samples.size());
    } else if (call == "finish_lines") {
      const std::int64_t line = Integer(in);
      picture->FinishLines(line, static_cast<VantorLib::RowLayout>(Int32(in)), sink);
      progress();
    } else if (call == "finish") {
      const std::int64_t lines = Integer(in);
      picture->Finish(lines, static_cast<VantorLib::RowLayout>(Int32(in)), sink);
      progress();
    } else if (call == "convert") {
      const VantorLib::RowRange range = picture->Convert();
      out.Tag('C');
      out.Number(range.First);
      out.Number(range.End);
    } else if (call == "copy_held") {
      const auto layout = static_cast<VantorLib::RowLayout>(Int32(in));
      const VantorLib::RowRange held = picture->HeldRows();
      const auto count = static_cast<std::int32_t>(held.End - held.First);
      const std::size_t stride = rowlayouts::RowBytes(layout, picture->Columns());
      std::vector<std::uint8_t> rows(stride * static_cast<std::size_t>(count));
      if (count > 0) {
        picture->CopyRows(held.First, count, layout, rows.data(), rows.size(),
                          static_cast<std::ptrdiff_t>(stride));
      }
      out.Tag('K');
      out.Number(held.First);
      out.Number(count);
      out.Bytes(rows.data(), rows.size());
    } else {
      throw std::runtime_error("unknown call " + call);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: picture_session SCRIPT OUTPUT\n");
    return 2;
  }
  try {
    std::ifstream script(argv[1]);
    if (!script) throw std::runtime_error(std::string("cannot read ") + argv[1]);
    Output out(argv[2]);
    Play(script, out);
    out.Close();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "picture_session: %s\n", e.what());
    return 1;
  }
  return 0;
}
