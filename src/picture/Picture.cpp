/*
 * Passes picture calls to the core in state_, refusing once that state has been moved away.
 * Painting adds to open lines; FinishLines then hands completed rows to a sink, and Finish hands
 * out the rest and ends painting. Convert must run before CopyRows, which reads the bytes it left.
 */
#include <VantorLibCpp/picture/Picture.h>

#include "picture/PictureCore.h"
#include "support/Errors.h"

#include <memory>

namespace VantorLib {

// The picture is its core; the public class adds the check for a moved-from object.
struct Picture::State : detail::PictureCore {
  using PictureCore::PictureCore;
};

namespace {

// Even a const pointer yields a mutable S, so the compiler does not stop a const method from
// changing the core.
template <class S>
S& Require(const std::unique_ptr<S>& state, const char* operation) {
  if (!state) Vantor::detail::ThrowLogicError(operation, ": the picture has been moved from");
  return *state;
}

}  // namespace

Picture::Picture(const Aperture& aperture, std::int32_t columns, std::int32_t rasterHeight,
                 std::int32_t windowLines, Arithmetic arithmetic, Channels channels)
    : state_(std::make_unique<State>(aperture, columns, rasterHeight, windowLines, arithmetic,
                                     channels)) {}

// Defaulted here because deleting State through its unique_ptr needs the complete type.
Picture::Picture(Picture&&) noexcept = default;
Picture& Picture::operator=(Picture&&) noexcept = default;
Picture::~Picture() = default;

std::int32_t Picture::Columns() const {
  return Require(state_, "Picture::Columns").Columns();
}
std::int32_t Picture::RasterHeight() const {
  return Require(state_, "Picture::RasterHeight").RasterHeight();
}
std::int32_t Picture::WindowLines() const {
  return Require(state_, "Picture::WindowLines").WindowLines();
}
std::int64_t Picture::FirstOpenLine() const {
  return Require(state_, "Picture::FirstOpenLine").FirstOpenLine();
}
std::int64_t Picture::FinishedRows() const {
  return Require(state_, "Picture::FinishedRows").FinishedRows();
}

void Picture::Paint(std::int64_t line, std::int32_t column, std::int32_t n, double R, double G,
                    double B) {
  const double values[3] = {R, G, B};
  Require(state_, "Picture::Paint").Paint(line, column, n, values, Channels::Colour);
}

// The core checks the channels before it reads, so a single double behind &value is enough.
void Picture::Paint(std::int64_t line, std::int32_t column, std::int32_t n, double value) {
  Require(state_, "Picture::Paint").Paint(line, column, n, &value, Channels::Grey);
}

void Picture::PaintLine(std::int64_t line, std::int32_t firstColumn, const double* samples,
                        std::size_t count) {
  Require(state_, "Picture::PaintLine").PaintLine(line, firstColumn, samples, count);
}

void Picture::FinishLines(std::int64_t line, RowLayout layout, const RowSink& sink) {
  Require(state_, "Picture::FinishLines").FinishLines(line, layout, sink);
}

// If the sink throws, the picture stays open and the rows it took are not offered again.
void Picture::Finish(std::int64_t lines, RowLayout layout, const RowSink& sink) {
  Require(state_, "Picture::Finish").Finish(lines, layout, sink);
}

// Affects later paints only: at gain 2, a value of 10 is painted as 5.
void Picture::SetGain(double gain) {
  Require(state_, "Picture::SetGain").SetGain(gain);
}

double Picture::Gain() const {
  return Require(state_, "Picture::Gain").Gain();
}

RowRange Picture::Convert() {
  return Require(state_, "Picture::Convert").Convert();
}

RowRange Picture::HeldRows() const {
  return Require(state_, "Picture::HeldRows").HeldRows();
}

// The last row needs no full stride: 3 rows of 300 bytes at stride 320 take 940 bytes.
void Picture::CopyRows(std::int64_t firstRow, std::int32_t count, RowLayout layout,
                       std::uint8_t* destination, std::size_t destinationBytes,
                       std::ptrdiff_t stride) const {
  Require(state_, "Picture::CopyRows")
      .CopyRows(firstRow, count, layout, destination, destinationBytes, stride);
}

}  // namespace VantorLib
