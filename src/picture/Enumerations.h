// The picture's enumerations as tables: each row layout with its bytes a pixel, the byte each
// channel takes and whether it is grey; each arithmetic; each channel kind with its planes. What
// checks, names, converts or packs one of them reads these tables, so a new enumerator is a row
// here (beside its enumerator in Picture.h, vantor.h and the Python package, which the tests and
// the C layer's static_asserts hold equal to these).
#pragma once

#include <VantorLibCpp/picture/Picture.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace VantorLib::detail {

struct RowLayoutInfo {
  RowLayout value;
  const char* name;    // as messages name it
  std::int32_t bytes;  // bytes a pixel
  // One grey byte a pixel, for grey pictures only; else the byte each of red, green and blue
  // takes in a pixel. Every other byte of a pixel is 0.
  bool grey;
  std::int32_t red, green, blue;

  // Whether a pixel is the colour window's converted form: blue, green, red, 0.
  constexpr bool IsBgrx() const {
    return !grey && bytes == 4 && blue == 0 && green == 1 && red == 2;
  }
};

// In the enumerators' order, each at the index of its value.
inline constexpr RowLayoutInfo kRowLayouts[] = {
    {RowLayout::Bgrx32, "Bgrx32", 4, false, 2, 1, 0},
    {RowLayout::Rgb24, "Rgb24", 3, false, 0, 1, 2},
    {RowLayout::Grey8, "Grey8", 1, true, 0, 0, 0},
};

struct ArithmeticInfo {
  Arithmetic value;
  const char* name;
};

inline constexpr ArithmeticInfo kArithmetics[] = {
    {Arithmetic::Float, "Float"},
    {Arithmetic::Fixed, "Fixed"},
};

struct ChannelsInfo {
  Channels value;
  const char* name;
  std::size_t planes;  // accumulator planes, and values a spot
};

inline constexpr ChannelsInfo kChannelKinds[] = {
    {Channels::Colour, "Colour", 3},
    {Channels::Grey, "Grey", 1},
};

// Whether every entry of `table` sits at the index of its value, which the lookups rely on.
template <class Entry, std::size_t N>
constexpr bool Dense(const Entry (&table)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (static_cast<std::size_t>(table[i].value) != i) return false;
  }
  return true;
}
static_assert(Dense(kRowLayouts) && Dense(kArithmetics) && Dense(kChannelKinds));

// The entry of `value`, or nullptr for a value outside the enumerators.
template <class Entry, std::size_t N, class E>
constexpr const Entry* Find(const Entry (&table)[N], E value) {
  const auto i = static_cast<std::int64_t>(value);
  return i >= 0 && i < static_cast<std::int64_t>(N) ? &table[i] : nullptr;
}

// The entry of a value checked to be an enumerator.
inline const RowLayoutInfo& Info(RowLayout layout) {
  return kRowLayouts[static_cast<std::size_t>(layout)];
}
inline const ChannelsInfo& Info(Channels channels) {
  return kChannelKinds[static_cast<std::size_t>(channels)];
}

inline constexpr std::int32_t kWidestLayoutBytes = [] {
  std::int32_t widest = 0;
  for (const RowLayoutInfo& l : kRowLayouts) widest = std::max(widest, l.bytes);
  return widest;
}();

// "A (0), B (1) or C (2)": the enumerators of `table` named by `name`, `first` before the first
// name and `each` before every one, for the messages that refuse a value outside them.
struct ChoiceText {
  char text[256];
};

template <class Entry, std::size_t N>
ChoiceText Choices(const Entry (&table)[N], const char* const Entry::*name, const char* first = "",
                   const char* each = "") {
  ChoiceText out{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < N && at < sizeof out.text; ++i) {
    const char* const separator = i == 0 ? "" : i + 1 == N ? " or " : ", ";
    const int written =
        std::snprintf(out.text + at, sizeof out.text - at, "%s%s%s%s (%d)", separator,
                      i == 0 ? first : "", each, table[i].*name, static_cast<int>(table[i].value));
    if (written < 0) break;
    at += static_cast<std::size_t>(written);
  }
  return out;
}

// Converted pixels into a row layout: from the colour window's Bgrx32 pixels (a grey layout takes
// the red byte, as a grey picture's byte is the red one) or from one grey byte a pixel.
using RepackFn = void (*)(const std::uint8_t* from, std::uint8_t* out, std::size_t count);

template <std::size_t I, bool FromGrey>
void Repack(const std::uint8_t* from, std::uint8_t* out, std::size_t count) {
  constexpr RowLayoutInfo kTo = kRowLayouts[I];
  constexpr auto kBytes = static_cast<std::size_t>(kTo.bytes);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* const pixel = out + kBytes * i;
    const std::uint8_t red = FromGrey ? from[i] : from[4 * i + 2];
    const std::uint8_t green = FromGrey ? from[i] : from[4 * i + 1];
    const std::uint8_t blue = FromGrey ? from[i] : from[4 * i];
    for (std::size_t b = 0; b < kBytes; ++b) pixel[b] = 0;
    if constexpr (kTo.grey) {
      pixel[0] = red;
    } else {
      pixel[kTo.red] = red;
      pixel[kTo.green] = green;
      pixel[kTo.blue] = blue;
    }
  }
}

template <bool FromGrey, std::size_t... I>
constexpr std::array<RepackFn, sizeof...(I)> RepackTable(std::index_sequence<I...>) {
  return {&Repack<I, FromGrey>...};
}

inline constexpr auto kRepackFromBgrx =
    RepackTable<false>(std::make_index_sequence<std::size(kRowLayouts)>{});
inline constexpr auto kRepackFromGrey =
    RepackTable<true>(std::make_index_sequence<std::size(kRowLayouts)>{});

}  // namespace VantorLib::detail
