// The C interface: opaque handles over VantorLib::Aperture and VantorLib::Picture, every C++
// exception turned into a status and a message kept in this thread's own storage.
//
// Every entry point is noexcept and ends in catch (...), so nothing unwinds into a C caller. The
// message is written into a fixed thread-local array, never into a std::string: a what() pointer
// would not outlive its exception, and reporting an allocation failure must not allocate.

#include "c_api/Interface.h"  // the interface exported; everything else stays hidden

#include <VantorLibCpp/VantorLibCpp.h>

#include "c_api/Status.h"
#include "picture/Enumerations.h"

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>

struct vantor_aperture {
  VantorLib::Aperture aperture;
};

// A picture and who is using it. `use` is kIdle between calls and kBusy during one; a picture freed
// during a call of its own (from its row sink) is kFreeRequested and is deleted as that call ends.
//
// `use` is read and written with acquire and release orderings on every path, failed exchanges
// included: the thread that deletes the picture (the last call's, or vantor_picture_free's) must
// see every write of every other call to it, and a call that finds it busy must not read it.
struct vantor_picture {
  static constexpr int kIdle = 0, kBusy = 1, kFreeRequested = 2;

  vantor_picture(const VantorLib::Aperture& aperture, std::int32_t columns,
                 std::int32_t rasterHeight, std::int32_t windowLines,
                 VantorLib::Arithmetic arithmetic, VantorLib::Channels channels)
      : picture(aperture, columns, rasterHeight, windowLines, arithmetic, channels) {}

  VantorLib::Picture picture;
  // Set when a vantor_picture_finish_into call took the last row: the `lines` it finished with,
  // which a repeated call may name again.
  bool finishedInto = false;
  std::int64_t finishedIntoLines = 0;
  mutable std::atomic<int> use{kIdle};
};

namespace {

// The C enumerators with their own names, in the order of the library's tables, which the
// static_asserts below hold them to: the C layer checks, names and sizes every value by the tables.
template <class E>
struct CEnumerator {
  E value;
  const char* name;
};
#define VANTOR_C_ENUMERATOR(e) \
  CEnumerator<decltype(e)> {   \
    e, #e                      \
  }
constexpr CEnumerator<vantor_layout> kCLayouts[] = {VANTOR_C_ENUMERATOR(VANTOR_BGRX32),
                                                    VANTOR_C_ENUMERATOR(VANTOR_RGB24),
                                                    VANTOR_C_ENUMERATOR(VANTOR_GREY8)};
constexpr CEnumerator<vantor_arithmetic> kCArithmetics[] = {VANTOR_C_ENUMERATOR(VANTOR_FLOAT),
                                                            VANTOR_C_ENUMERATOR(VANTOR_FIXED)};
constexpr CEnumerator<vantor_channels> kCChannels[] = {VANTOR_C_ENUMERATOR(VANTOR_COLOUR),
                                                       VANTOR_C_ENUMERATOR(VANTOR_GREY)};
#undef VANTOR_C_ENUMERATOR

// Whether the C enumerators are the C++ table's, value for value, and the underlying types alike.
template <class C, std::size_t N, class Entry, std::size_t M>
constexpr bool SameEnumerators(const CEnumerator<C> (&c)[N], const Entry (&cpp)[M]) {
  if (N != M || sizeof(C) != sizeof(cpp[0].value)) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (static_cast<long long>(c[i].value) != static_cast<long long>(cpp[i].value)) return false;
  }
  return true;
}
static_assert(SameEnumerators(kCLayouts, VantorLib::detail::kRowLayouts),
              "vantor_layout and VantorLib::RowLayout differ");
static_assert(SameEnumerators(kCArithmetics, VantorLib::detail::kArithmetics),
              "vantor_arithmetic and VantorLib::Arithmetic differ");
static_assert(SameEnumerators(kCChannels, VantorLib::detail::kChannelKinds),
              "vantor_channels and VantorLib::Channels differ");

// This thread's last failure. Constant-initialised (no constructor runs, no allocation).
constexpr std::size_t kMessageBytes = 640;
thread_local char tMessage[kMessageBytes];

#if defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
int Fail(const char* function, int status, const char* format, ...) noexcept {
  const int prefix = std::snprintf(tMessage, kMessageBytes, "%s: ", function);
  if (prefix > 0 && static_cast<std::size_t>(prefix) < kMessageBytes) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(tMessage + prefix, kMessageBytes - static_cast<std::size_t>(prefix), format,
                   args);
    va_end(args);
  }
  for (char* c = tMessage; *c != '\0'; ++c) {
    if (*c == '\n' || *c == '\r') *c = ' ';  // one line, whatever the exception said
  }
  return status;
}

// Thrown through the picture by the adapter around a C sink that returned non-zero; it is no
// std::exception, so nothing on the way mistakes it for a library error.
struct SinkRefused {
  int answer;
  std::int64_t row;
};

// Runs `body`, which returns a status, and turns whatever it throws into one.
template <class Body>
int Guarded(const char* function, Body&& body) noexcept {
  try {
    return body();
  } catch (const SinkRefused& refused) {
    return Fail(function, VANTOR_E_SINK, "the row sink returned %d for row %lld", refused.answer,
                static_cast<long long>(refused.row));
  } catch (const std::bad_alloc& e) {
    // A plain std::bad_alloc says only its name; the library's size-limit errors say more.
    const char* what = e.what();
    return Fail(function, VANTOR_E_NO_MEMORY, "%s",
                std::strcmp(what, "std::bad_alloc") == 0 ? "out of memory" : what);
  } catch (const std::length_error& e) {  // an element count too large for a container
    return Fail(function, VANTOR_E_NO_MEMORY, "%s", e.what());
  } catch (const std::invalid_argument& e) {
    return Fail(function, VANTOR_E_INVALID_ARGUMENT, "%s", e.what());
  } catch (const std::out_of_range& e) {
    return Fail(function, VANTOR_E_OUT_OF_RANGE, "%s", e.what());
  } catch (const std::logic_error& e) {
    return Fail(function, VANTOR_E_STATE, "%s", e.what());
  } catch (const std::exception& e) {
    return Fail(function, VANTOR_E_INTERNAL, "internal error: %s", e.what());
  } catch (...) {
    return Fail(function, VANTOR_E_INTERNAL, "internal error: an unknown exception");
  }
}

int NullArgument(const char* function, const char* name) noexcept {
  return Fail(function, VANTOR_E_INVALID_ARGUMENT, "%s is NULL", name);
}

// Holds a picture for the length of one call, or finds it in use and holds nothing.
class PictureUse {
 public:
  explicit PictureUse(const vantor_picture* picture) noexcept : picture_(picture) {
    int idle = vantor_picture::kIdle;
    held_ = picture_->use.compare_exchange_strong(
        idle, vantor_picture::kBusy, std::memory_order_acquire, std::memory_order_acquire);
  }
  PictureUse(const PictureUse&) = delete;
  PictureUse& operator=(const PictureUse&) = delete;
  ~PictureUse() {
    if (!held_) return;
    int busy = vantor_picture::kBusy;
    // Released on success, for the next call; acquired on failure, for the delete after the
    // free request's writes.
    if (!picture_->use.compare_exchange_strong(
            busy, vantor_picture::kIdle, std::memory_order_release, std::memory_order_acquire)) {
      delete picture_;  // freed by its own sink during this call
    }
  }
  bool Held() const noexcept { return held_; }

 private:
  const vantor_picture* picture_;
  bool held_ = false;
};

int InUse(const char* function) noexcept {
  return Fail(function, VANTOR_E_STATE,
              "the picture is in use by another call (another thread, or its own row sink)");
}

// The one shape of a call on a picture: a NULL picture refused, then `check`, which vets the other
// arguments (VANTOR_OK, or the status it failed them with), then the picture held for the call or
// found in use, then `call` guarded. `call` returns a status, or nothing for VANTOR_OK.
template <class Picture, class Check, class Call>
int OnPicture(const char* function, Picture* picture, Check&& check, Call&& call) noexcept {
  if (picture == nullptr) return NullArgument(function, "picture");
  if (const int status = check(); status != VANTOR_OK) return status;
  const PictureUse use(picture);
  if (!use.Held()) return InUse(function);
  return Guarded(function, [&]() -> int {
    if constexpr (std::is_void_v<decltype(call())>) {
      call();
      return VANTOR_OK;
    } else {
      return call();
    }
  });
}

template <class Picture, class Call>
int OnPicture(const char* function, Picture* picture, Call&& call) noexcept {
  return OnPicture(
      function, picture, [] { return int{VANTOR_OK}; }, call);
}

// "A (0), B (1) or C (2)" of the C enumerators, for the messages refusing any other value.
template <class C, std::size_t N>
VantorLib::detail::ChoiceText CChoices(const CEnumerator<C> (&table)[N]) {
  return VantorLib::detail::Choices(table, &CEnumerator<C>::name);
}

template <class C, std::size_t N>
int Unknown(const char* function, const char* what, const CEnumerator<C> (&table)[N],
            C value) noexcept {
  return Fail(function, VANTOR_E_INVALID_ARGUMENT, "%s %d is not %s", what, static_cast<int>(value),
              CChoices(table).text);
}

const VantorLib::detail::RowLayoutInfo* FindLayout(vantor_layout layout) {
  return VantorLib::detail::Find(VantorLib::detail::kRowLayouts, layout);
}

int UnknownLayout(const char* function, vantor_layout layout) noexcept {
  return Unknown(function, "layout", kCLayouts, layout);
}

// The two finishing calls: the C sink behind a C++ one that throws when it refuses a row.
template <class Finishing>
int FinishWith(const char* function, vantor_picture* picture, vantor_layout layout,
               vantor_row_sink sink, void* user, Finishing finishing) noexcept {
  const auto check = [&]() -> int {
    if (FindLayout(layout) == nullptr) return UnknownLayout(function, layout);
    if (sink == nullptr) return NullArgument(function, "sink");
    return VANTOR_OK;
  };
  return OnPicture(function, picture, check, [&] {
    const VantorLib::Picture::RowSink adapter =
        [sink, user](std::int64_t row, const std::uint8_t* pixels, std::size_t bytes) {
          const int answer = sink(user, row, pixels, bytes);
          if (answer != 0) throw SinkRefused{answer, row};
        };
    finishing(picture->picture, static_cast<VantorLib::RowLayout>(layout), adapter);
  });
}

// The two calls that hand out a range of rows, `range(picture)`, through first_row and end_row
// (both 0 on any failure).
template <class Range>
int RowsOut(const char* function, const vantor_picture* picture, int64_t* first_row,
            int64_t* end_row, Range range) noexcept {
  if (first_row != nullptr) *first_row = 0;
  if (end_row != nullptr) *end_row = 0;
  const auto check = [&]() -> int {
    if (first_row == nullptr) return NullArgument(function, "first_row");
    if (end_row == nullptr) return NullArgument(function, "end_row");
    return VANTOR_OK;
  };
  return OnPicture(function, picture, check, [&] {
    const VantorLib::RowRange rows = range();
    *first_row = rows.First;
    *end_row = rows.End;
  });
}

// An aperture made by `make`, handed out through `out`.
template <class Make>
int NewAperture(const char* function, vantor_aperture** out, Make make) noexcept {
  if (out == nullptr) return NullArgument(function, "out");
  *out = nullptr;
  return Guarded(function, [&] {
    *out = new vantor_aperture{make()};
    return VANTOR_OK;
  });
}

// Thrown by the copying sink of the _into calls at the first row past max_rows: the hand-out
// stops there, and that row waits for the next call.
struct DestinationFull {};

// The two _into calls: the finishing call `finishing` with a sink that copies each row into the
// caller's memory, up to max_rows of them. `finish` says whether it ends the picture.
template <class Finishing>
int FinishInto(const char* function, vantor_picture* picture, std::int64_t line,
               vantor_layout layout, void* destination, size_t destinationBytes, ptrdiff_t stride,
               int32_t maxRows, int64_t* firstRow, int32_t* rows, bool finish,
               Finishing finishing) noexcept {
  if (firstRow != nullptr) *firstRow = 0;
  if (rows != nullptr) *rows = 0;
  const auto check = [&]() -> int {
    if (firstRow == nullptr) return NullArgument(function, "first_row");
    if (rows == nullptr) return NullArgument(function, "rows");
    if (FindLayout(layout) == nullptr) return UnknownLayout(function, layout);
    if (destination == nullptr) return NullArgument(function, "destination");
    if (maxRows <= 0) {
      return Fail(function, VANTOR_E_INVALID_ARGUMENT, "max_rows %d is not positive",
                  static_cast<int>(maxRows));
    }
    return VANTOR_OK;
  };
  return OnPicture(function, picture, check, [&]() -> int {
    VantorLib::Picture& p = picture->picture;
    const auto bytesPerPixel = static_cast<std::uint64_t>(FindLayout(layout)->bytes);
    const std::uint64_t rowBytes = bytesPerPixel * std::uint64_t(p.Columns());
    if (maxRows > 1 && (stride < 0 || static_cast<std::uint64_t>(stride) < rowBytes)) {
      return Fail(function, VANTOR_E_INVALID_ARGUMENT,
                  "stride %lld is less than a row's %llu bytes", static_cast<long long>(stride),
                  static_cast<unsigned long long>(rowBytes));
    }
    // (max_rows - 1) * stride + a row's bytes, refused past what any object can span.
    const auto steps = static_cast<std::uint64_t>(maxRows - 1);
    const std::uint64_t step = maxRows > 1 ? static_cast<std::uint64_t>(stride) : 0;
    constexpr auto kLargest = static_cast<std::uint64_t>(PTRDIFF_MAX);
    if (step != 0 && steps > (kLargest - rowBytes) / step) {
      return Fail(function, VANTOR_E_INVALID_ARGUMENT,
                  "max_rows %d rows %lld bytes apart span more than any destination",
                  static_cast<int>(maxRows), static_cast<long long>(step));
    }
    const std::uint64_t needed = steps * step + rowBytes;
    if (needed > destinationBytes) {
      return Fail(function, VANTOR_E_INVALID_ARGUMENT,
                  "max_rows %d rows %lld bytes apart need %llu bytes; the destination has %zu",
                  static_cast<int>(maxRows), static_cast<long long>(step),
                  static_cast<unsigned long long>(needed), destinationBytes);
    }
    if (finish && picture->finishedInto && line == picture->finishedIntoLines) {
      *firstRow = p.FinishedRows();  // finished by an earlier call: nothing more comes
      return VANTOR_OK;
    }
    const std::int64_t first = p.FinishedRows();
    std::int32_t taken = 0;
    auto* const out = static_cast<std::uint8_t*>(destination);
    const VantorLib::Picture::RowSink copy = [&](std::int64_t, const std::uint8_t* pixels,
                                                 std::size_t bytes) {
      if (taken == maxRows) throw DestinationFull{};
      std::memcpy(out + static_cast<std::ptrdiff_t>(taken) * stride, pixels, bytes);
      ++taken;
    };
    try {
      finishing(p, static_cast<VantorLib::RowLayout>(layout), copy);
      if (finish) {
        picture->finishedInto = true;
        picture->finishedIntoLines = line;
      }
    } catch (const DestinationFull&) {
      // max_rows rows copied; the rest wait for the next call.
    }
    *firstRow = first;
    *rows = taken;
    return VANTOR_OK;
  });
}

#define VANTOR_STRINGIFY_(x) #x
#define VANTOR_STRINGIFY(x) VANTOR_STRINGIFY_(x)
constexpr const char kVersion[] = VANTOR_STRINGIFY(VANTOR_VERSION_MAJOR) "." VANTOR_STRINGIFY(
    VANTOR_VERSION_MINOR) "." VANTOR_STRINGIFY(VANTOR_VERSION_PATCH);
#undef VANTOR_STRINGIFY
#undef VANTOR_STRINGIFY_

}  // namespace

extern "C" {

const char* vantor_version(void) noexcept {
  return kVersion;  // libvantor's own, from <vantor.h>; VantorLibCpp::Version() is the C++ one's
}

const char* vantor_kernel_set(void) noexcept {
  try {
    return VantorLibCpp::KernelSet();  // a static name; not declared noexcept
  } catch (...) {
    return "";
  }
}

const char* vantor_status_name(int status) noexcept {
  switch (status) {
    case VANTOR_OK:
      return "VANTOR_OK";
    case VANTOR_E_INVALID_ARGUMENT:
      return "VANTOR_E_INVALID_ARGUMENT";
    case VANTOR_E_OUT_OF_RANGE:
      return "VANTOR_E_OUT_OF_RANGE";
    case VANTOR_E_NO_MEMORY:
      return "VANTOR_E_NO_MEMORY";
    case VANTOR_E_STATE:
      return "VANTOR_E_STATE";
    case VANTOR_E_SINK:
      return "VANTOR_E_SINK";
    case VANTOR_E_INTERNAL:
      return "VANTOR_E_INTERNAL";
    default:
      return "unknown status";
  }
}

const char* vantor_last_error(void) noexcept {
  return tMessage;
}

int vantor_aperture_new(int32_t width, int32_t height, const double* weights,
                        vantor_aperture** out) noexcept {
  return NewAperture("vantor_aperture_new", out, [&] {
    VantorLib::Aperture aperture(Imaging::Size{width, height});  // checks the extent
    if (weights != nullptr) {
      const double* weight = weights;
      for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) aperture.Pixels(x, y) = *weight++;
      }
    }
    return aperture;
  });
}

int vantor_aperture_gaussian(double sigma, vantor_aperture** out) noexcept {
  return NewAperture("vantor_aperture_gaussian", out,
                     [&] { return VantorLib::GaussianAperture(sigma); });
}

int vantor_aperture_disk(double radius, vantor_aperture** out) noexcept {
  return NewAperture("vantor_aperture_disk", out, [&] { return VantorLib::DiskAperture(radius); });
}

int vantor_aperture_box(int32_t width, int32_t height, vantor_aperture** out) noexcept {
  return NewAperture("vantor_aperture_box", out, [&] {
    return VantorLib::BoxAperture(Imaging::Size{width, height});
  });
}

int vantor_aperture_size(const vantor_aperture* aperture, int32_t* width,
                         int32_t* height) noexcept {
  static constexpr const char* kFunction = "vantor_aperture_size";
  if (width != nullptr) *width = 0;
  if (height != nullptr) *height = 0;
  if (aperture == nullptr) return NullArgument(kFunction, "aperture");
  if (width == nullptr) return NullArgument(kFunction, "width");
  if (height == nullptr) return NullArgument(kFunction, "height");
  return Guarded(kFunction, [&] {
    const Imaging::Size size = aperture->aperture.Size();
    *width = size.Width;
    *height = size.Height;
    return VANTOR_OK;
  });
}

int vantor_flat_field_gain(const vantor_aperture* aperture, int32_t raster_height,
                           double* gain) noexcept {
  static constexpr const char* kFunction = "vantor_flat_field_gain";
  if (gain != nullptr) *gain = 0.0;
  if (aperture == nullptr) return NullArgument(kFunction, "aperture");
  if (gain == nullptr) return NullArgument(kFunction, "gain");
  return Guarded(kFunction, [&] {
    *gain = VantorLib::FlatFieldGain(aperture->aperture, raster_height);
    return VANTOR_OK;
  });
}

int vantor_peak_row_gain(const vantor_aperture* aperture, int32_t raster_height,
                         double* gain) noexcept {
  static constexpr const char* kFunction = "vantor_peak_row_gain";
  if (gain != nullptr) *gain = 0.0;
  if (aperture == nullptr) return NullArgument(kFunction, "aperture");
  if (gain == nullptr) return NullArgument(kFunction, "gain");
  return Guarded(kFunction, [&] {
    *gain = VantorLib::PeakRowGain(aperture->aperture, raster_height);
    return VANTOR_OK;
  });
}

void vantor_aperture_free(vantor_aperture* aperture) noexcept {
  delete aperture;
}

int vantor_picture_new(const vantor_aperture* aperture, int32_t columns, int32_t raster_height,
                       int32_t window_lines, vantor_arithmetic arithmetic, vantor_channels channels,
                       vantor_picture** out) noexcept {
  static constexpr const char* kFunction = "vantor_picture_new";
  if (out == nullptr) return NullArgument(kFunction, "out");
  *out = nullptr;
  if (aperture == nullptr) return NullArgument(kFunction, "aperture");
  if (VantorLib::detail::Find(VantorLib::detail::kArithmetics, arithmetic) == nullptr) {
    return Unknown(kFunction, "arithmetic", kCArithmetics, arithmetic);
  }
  if (VantorLib::detail::Find(VantorLib::detail::kChannelKinds, channels) == nullptr) {
    return Unknown(kFunction, "channels", kCChannels, channels);
  }
  return Guarded(kFunction, [&] {
    *out = new vantor_picture(aperture->aperture, columns, raster_height, window_lines,
                              static_cast<VantorLib::Arithmetic>(arithmetic),
                              static_cast<VantorLib::Channels>(channels));
    return VANTOR_OK;
  });
}

void vantor_picture_free(vantor_picture* picture) noexcept {
  if (picture == nullptr) return;
  // Idle: deleted here. In use, by a call from its own row sink (or, a host's fault, from another
  // thread): that call deletes it as it ends. Tried again if the call ends in between.
  int state = picture->use.load(std::memory_order_acquire);
  for (;;) {
    if (state == vantor_picture::kFreeRequested) return;  // freed twice: the first request stands
    const int next =
        state == vantor_picture::kIdle ? vantor_picture::kBusy : vantor_picture::kFreeRequested;
    if (picture->use.compare_exchange_weak(state, next, std::memory_order_acq_rel,
                                           std::memory_order_acquire)) {
      if (next == vantor_picture::kBusy) delete picture;
      return;
    }
  }
}

int vantor_picture_paint(vantor_picture* picture, int64_t line, int32_t column, int32_t n, double r,
                         double g, double b) noexcept {
  return OnPicture("vantor_picture_paint", picture,
                   [&] { picture->picture.Paint(line, column, n, r, g, b); });
}

int vantor_picture_paint_grey(vantor_picture* picture, int64_t line, int32_t column, int32_t n,
                              double value) noexcept {
  return OnPicture("vantor_picture_paint_grey", picture,
                   [&] { picture->picture.Paint(line, column, n, value); });
}

int vantor_picture_paint_line(vantor_picture* picture, int64_t line, int32_t first_column,
                              const double* samples, size_t count) noexcept {
  static constexpr const char* kFunction = "vantor_picture_paint_line";
  const auto check = [&]() -> int {
    if (samples == nullptr && count > 0) {
      return Fail(kFunction, VANTOR_E_INVALID_ARGUMENT, "samples is NULL, with count %zu", count);
    }
    return VANTOR_OK;
  };
  return OnPicture(kFunction, picture, check,
                   [&] { picture->picture.PaintLine(line, first_column, samples, count); });
}

int vantor_picture_finish_lines(vantor_picture* picture, int64_t line, vantor_layout layout,
                                vantor_row_sink sink, void* user) noexcept {
  return FinishWith("vantor_picture_finish_lines", picture, layout, sink, user,
                    [line](VantorLib::Picture& p, VantorLib::RowLayout l,
                           const VantorLib::Picture::RowSink& s) { p.FinishLines(line, l, s); });
}

int vantor_picture_finish(vantor_picture* picture, int64_t lines, vantor_layout layout,
                          vantor_row_sink sink, void* user) noexcept {
  return FinishWith("vantor_picture_finish", picture, layout, sink, user,
                    [lines](VantorLib::Picture& p, VantorLib::RowLayout l,
                            const VantorLib::Picture::RowSink& s) { p.Finish(lines, l, s); });
}

int vantor_picture_convert(vantor_picture* picture, int64_t* first_row, int64_t* end_row) noexcept {
  return RowsOut("vantor_picture_convert", picture, first_row, end_row,
                 [picture] { return picture->picture.Convert(); });
}

int vantor_picture_held_rows(const vantor_picture* picture, int64_t* first_row,
                             int64_t* end_row) noexcept {
  return RowsOut("vantor_picture_held_rows", picture, first_row, end_row,
                 [picture] { return picture->picture.HeldRows(); });
}

int vantor_picture_copy_rows(const vantor_picture* picture, int64_t first_row, int32_t count,
                             vantor_layout layout, void* destination, size_t destination_bytes,
                             ptrdiff_t stride) noexcept {
  static constexpr const char* kFunction = "vantor_picture_copy_rows";
  const auto check = [&]() -> int {
    if (FindLayout(layout) == nullptr) return UnknownLayout(kFunction, layout);
    if (destination == nullptr) return NullArgument(kFunction, "destination");
    return VANTOR_OK;
  };
  return OnPicture(kFunction, picture, check, [&] {
    picture->picture.CopyRows(first_row, count, static_cast<VantorLib::RowLayout>(layout),
                              static_cast<std::uint8_t*>(destination), destination_bytes, stride);
  });
}

int vantor_picture_geometry(const vantor_picture* picture, int32_t* columns, int32_t* raster_height,
                            int32_t* window_lines) noexcept {
  static constexpr const char* kFunction = "vantor_picture_geometry";
  if (columns != nullptr) *columns = 0;
  if (raster_height != nullptr) *raster_height = 0;
  if (window_lines != nullptr) *window_lines = 0;
  const auto check = [&]() -> int {
    if (columns == nullptr) return NullArgument(kFunction, "columns");
    if (raster_height == nullptr) return NullArgument(kFunction, "raster_height");
    if (window_lines == nullptr) return NullArgument(kFunction, "window_lines");
    return VANTOR_OK;
  };
  return OnPicture(kFunction, picture, check, [&] {
    *columns = picture->picture.Columns();
    *raster_height = picture->picture.RasterHeight();
    *window_lines = picture->picture.WindowLines();
  });
}

int vantor_picture_first_open_line(const vantor_picture* picture, int64_t* line) noexcept {
  static constexpr const char* kFunction = "vantor_picture_first_open_line";
  if (line != nullptr) *line = 0;
  return OnPicture(
      kFunction, picture,
      [&]() -> int { return line == nullptr ? NullArgument(kFunction, "line") : VANTOR_OK; },
      [&] { *line = picture->picture.FirstOpenLine(); });
}

int vantor_picture_finished_rows(const vantor_picture* picture, int64_t* rows) noexcept {
  static constexpr const char* kFunction = "vantor_picture_finished_rows";
  if (rows != nullptr) *rows = 0;
  return OnPicture(
      kFunction, picture,
      [&]() -> int { return rows == nullptr ? NullArgument(kFunction, "rows") : VANTOR_OK; },
      [&] { *rows = picture->picture.FinishedRows(); });
}

int vantor_picture_set_gain(vantor_picture* picture, double gain) noexcept {
  return OnPicture("vantor_picture_set_gain", picture, [&] { picture->picture.SetGain(gain); });
}

int vantor_picture_finish_lines_into(vantor_picture* picture, int64_t line, vantor_layout layout,
                                     void* destination, size_t destination_bytes, ptrdiff_t stride,
                                     int32_t max_rows, int64_t* first_row, int32_t* rows) noexcept {
  return FinishInto("vantor_picture_finish_lines_into", picture, line, layout, destination,
                    destination_bytes, stride, max_rows, first_row, rows, false,
                    [line](VantorLib::Picture& p, VantorLib::RowLayout l,
                           const VantorLib::Picture::RowSink& s) { p.FinishLines(line, l, s); });
}

int vantor_picture_finish_into(vantor_picture* picture, int64_t lines, vantor_layout layout,
                               void* destination, size_t destination_bytes, ptrdiff_t stride,
                               int32_t max_rows, int64_t* first_row, int32_t* rows) noexcept {
  return FinishInto("vantor_picture_finish_into", picture, lines, layout, destination,
                    destination_bytes, stride, max_rows, first_row, rows, true,
                    [lines](VantorLib::Picture& p, VantorLib::RowLayout l,
                            const VantorLib::Picture::RowSink& s) { p.Finish(lines, l, s); });
}

}  // extern "C"

namespace Vantor::c_api {

int Fail(const char* function, int status, const char* message) noexcept {
  return ::Fail(function, status, "%s", message);
}

int StatusOfCurrentException(const char* function) noexcept {
  return Guarded(function, []() -> int { throw; });
}

}  // namespace Vantor::c_api
