// Loops unrolled for the width of their rows: a table of a loop template's instances for 1 to N
// whole quanta of cells, and the choice among them for a width. Internal linkage only, for the
// kernel sources (see FloatKernelsImpl.h on why).
#pragma once

#include <array>
#include <cstddef>
#include <utility>

namespace {

// {&Loop<1>, ..., &Loop<N>}, where `instance.template operator()<Q>()` gives &Loop<Q>.
template <class Fn, std::size_t N, class Instance>
constexpr std::array<Fn, N> UnrolledTable(Instance instance) {
  return [&]<std::size_t... Q>(std::index_sequence<Q...>) {
    return std::array<Fn, N>{instance.template operator()<Q + 1>()...};
  }
  (std::make_index_sequence<N>{});
}

// The loop for rows of exactly `width` cells: the table's for width / quantum quanta where the
// width is a whole number of quanta the table has, else `general`.
template <class Fn, std::size_t N>
Fn UnrolledFor(const std::array<Fn, N>& table, std::size_t width, std::size_t quantum, Fn general) {
  const std::size_t quanta = width / quantum;
  return width % quantum == 0 && quanta - 1 < N ? table[quanta - 1] : general;
}

}  // namespace
