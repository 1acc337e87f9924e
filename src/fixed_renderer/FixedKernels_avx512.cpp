// The AVX-512 kernels (F, VL, DQ, BW). Only called after the processor has been checked for them.
//
// Plain accumulation: sixteen cells at a time (VPMULLD, VPADDD), then eight, then a masked tail of
// up to seven. These calls are proven free of overflow, so the 32-bit products and sums are exact,
// as in the portable code. Rows padded to whole eight-cell quanta (the stamps' padded rows) take
// loops unrolled for their width. The saturating path, taken only where the proof fails, stays the
// portable source compiled with these flags for three planes, and is hand-written for one.
// Conversion: VPSRAD by 8, then saturating packs and one shuffle, sixteen pixels at a time.
#include "fixed_renderer/FixedKernels.h"
#include "fixed_renderer/FixedKernelsImpl.h"

#if !defined(__AVX512F__) || !defined(__AVX512VL__) || !defined(__AVX512DQ__) || \
    !defined(__AVX512BW__)
#error "the avx512 kernels are built with the avx512 set's flags only (src/CMakeLists.txt)"
#endif
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 takes the placeholder operand of its own AVX-512 intrinsics (_mm512_undefined_*) for an
// uninitialised value.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include <array>
#include <utility>

namespace VantorLibCppInt::detail {

namespace {

struct Colour16 {
  __m512i r, g, b;
};

inline void Cells16(std::int32_t* rr, std::int32_t* gg, std::int32_t* bb, const std::int32_t* w,
                    const Colour16& c) {
  const __m512i wv = _mm512_loadu_si512(w);
  _mm512_storeu_si512(rr, _mm512_add_epi32(_mm512_loadu_si512(rr), _mm512_mullo_epi32(wv, c.r)));
  _mm512_storeu_si512(gg, _mm512_add_epi32(_mm512_loadu_si512(gg), _mm512_mullo_epi32(wv, c.g)));
  _mm512_storeu_si512(bb, _mm512_add_epi32(_mm512_loadu_si512(bb), _mm512_mullo_epi32(wv, c.b)));
}

inline void Cells8(std::int32_t* rr, std::int32_t* gg, std::int32_t* bb, const std::int32_t* w,
                   const Colour16& c) {
  const __m256i wv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w));
  const auto one = [&](std::int32_t* p, __m512i colour) {
    auto* const v = reinterpret_cast<__m256i*>(p);
    _mm256_storeu_si256(v,
                        _mm256_add_epi32(_mm256_loadu_si256(v),
                                         _mm256_mullo_epi32(wv, _mm512_castsi512_si256(colour))));
  };
  one(rr, c.r);
  one(gg, c.g);
  one(bb, c.b);
}

// The cells of `mask` among the next eight.
inline void CellsMasked(std::int32_t* rr, std::int32_t* gg, std::int32_t* bb, const std::int32_t* w,
                        __mmask8 mask, const Colour16& c) {
  const __m256i wv = _mm256_maskz_loadu_epi32(mask, w);
  const auto one = [&](std::int32_t* p, __m512i colour) {
    const __m256i sum = _mm256_add_epi32(_mm256_maskz_loadu_epi32(mask, p),
                                         _mm256_mullo_epi32(wv, _mm512_castsi512_si256(colour)));
    _mm256_mask_storeu_epi32(p, mask, sum);
  };
  one(rr, c.r);
  one(gg, c.g);
  one(bb, c.b);
}

void AccumulateBlockPlainAvx512(std::int32_t* r, std::int32_t* g, std::int32_t* b,
                                std::ptrdiff_t pitch, const std::int32_t* w, std::size_t width,
                                std::size_t rows, std::int32_t iR, std::int32_t iG,
                                std::int32_t iB) {
  const Colour16 c{_mm512_set1_epi32(iR), _mm512_set1_epi32(iG), _mm512_set1_epi32(iB)};
  for (std::size_t y = 0; y < rows; ++y, w += width) {
    const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(y) * pitch;
    std::int32_t* const rr = r + o;
    std::int32_t* const gg = g + o;
    std::int32_t* const bb = b + o;
    std::size_t i = 0;
    for (; i + 16 <= width; i += 16) Cells16(rr + i, gg + i, bb + i, w + i, c);
    if (i + 8 <= width) {
      Cells8(rr + i, gg + i, bb + i, w + i, c);
      i += 8;
    }
    if (i < width) {
      const auto mask = static_cast<__mmask8>((1u << (width - i)) - 1);
      CellsMasked(rr + i, gg + i, bb + i, w + i, mask, c);
    }
  }
}

// Rows of exactly 8 x Quanta cells.
template <std::size_t Quanta>
void AccumulateBlockUnrolled(std::int32_t* r, std::int32_t* g, std::int32_t* b,
                             std::ptrdiff_t pitch, const std::int32_t* w, std::size_t,
                             std::size_t rows, std::int32_t iR, std::int32_t iG, std::int32_t iB) {
  const Colour16 c{_mm512_set1_epi32(iR), _mm512_set1_epi32(iG), _mm512_set1_epi32(iB)};
  for (std::size_t y = 0; y < rows; ++y, w += 8 * Quanta) {
    const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(y) * pitch;
    [&]<std::size_t... K>(std::index_sequence<K...>) {
      (Cells16(r + o + 16 * K, g + o + 16 * K, b + o + 16 * K, w + 16 * K, c), ...);
    }
    (std::make_index_sequence<Quanta / 2>{});
    if constexpr (Quanta % 2 != 0) {
      constexpr std::size_t at = 16 * (Quanta / 2);
      Cells8(r + o + at, g + o + at, b + o + at, w + at, c);
    }
  }
}

// Unrolled loops for rows of 8 to 64 cells in whole quanta: every padded stamp row of the
// standard geometries.
constexpr std::size_t kUnrolledQuanta = 8;
constexpr auto kUnrolled = []<std::size_t... Q>(std::index_sequence<Q...>) {
  return std::array<AccumulateBlockFn, sizeof...(Q)>{&AccumulateBlockUnrolled<Q + 1>...};
}
(std::make_index_sequence<kUnrolledQuanta>{});

AccumulateBlockFn AccumulateBlockPlainFor(std::size_t width) {
  const std::size_t quanta = width / 8;
  return width % 8 == 0 && quanta - 1 < kUnrolledQuanta ? kUnrolled[quanta - 1]
                                                        : &AccumulateBlockPlainAvx512;
}

// Sixteen pixels at a time, as the AVX2 conversion does eight: after the arithmetic shift by 8,
// PACKSSDW saturates to 16 bits and PACKUSWB to 0..255, which together are exactly LimCC's clamp.
// Both work within each 128-bit lane, so lane k holds the bytes of pixels 4k .. 4k + 3 as
// b b b b g g g g r r r r r r r r; one byte shuffle a lane puts them in pixel order, zeroing every
// fourth byte, which then takes the value that was there.
void ConvertPixelsAvx512(std::uint8_t* dst, const std::int32_t* r, const std::int32_t* g,
                         const std::int32_t* b, std::size_t count) {
  const __m512i keep = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
  const __m512i order =
      _mm512_broadcast_i32x4(_mm_setr_epi8(0, 4, 8, -1, 1, 5, 9, -1, 2, 6, 10, -1, 3, 7, 11, -1));
  const auto load = [](const std::int32_t* p) {
    return _mm512_srai_epi32(_mm512_loadu_si512(p), 8);
  };
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m512i rr = load(r + i);
    const __m512i bg = _mm512_packs_epi32(load(b + i), load(g + i));
    const __m512i bytes = _mm512_packus_epi16(bg, _mm512_packs_epi32(rr, rr));
    std::uint8_t* const out = dst + 4 * i;
    const __m512i px = _mm512_shuffle_epi8(bytes, order);
    _mm512_storeu_si512(out, _mm512_or_si512(px, _mm512_and_si512(_mm512_loadu_si512(out), keep)));
  }
  ConvertPixels(dst + 4 * i, r + i, g + i, b + i, count - i);
}

// One plane, plain: thirty-two cells a step (two independent vectors), then sixteen, eight, and a
// masked tail of up to seven.
void AccumulateBlockPlain1Avx512(std::int32_t* p, std::ptrdiff_t pitch, const std::int32_t* w,
                                 std::size_t width, std::size_t rows, std::int32_t v) {
  const __m512i v16 = _mm512_set1_epi32(v);
  const __m256i v8 = _mm256_set1_epi32(v);
  const auto cells16 = [&](const std::int32_t* row, const std::int32_t* weights) {
    return _mm512_add_epi32(_mm512_loadu_si512(row),
                            _mm512_mullo_epi32(_mm512_loadu_si512(weights), v16));
  };
  for (std::size_t y = 0; y < rows; ++y, w += width) {
    std::int32_t* const row = p + static_cast<std::ptrdiff_t>(y) * pitch;
    std::size_t i = 0;
    for (; i + 32 <= width; i += 32) {
      const __m512i a = cells16(row + i, w + i);
      const __m512i b = cells16(row + i + 16, w + i + 16);
      _mm512_storeu_si512(row + i, a);
      _mm512_storeu_si512(row + i + 16, b);
    }
    if (i + 16 <= width) {
      _mm512_storeu_si512(row + i, cells16(row + i, w + i));
      i += 16;
    }
    if (i + 8 <= width) {
      auto* const at = reinterpret_cast<__m256i*>(row + i);
      const __m256i wv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i));
      _mm256_storeu_si256(at, _mm256_add_epi32(_mm256_loadu_si256(at), _mm256_mullo_epi32(wv, v8)));
      i += 8;
    }
    if (i < width) {
      const auto mask = static_cast<__mmask8>((1u << (width - i)) - 1);
      const __m256i sum =
          _mm256_add_epi32(_mm256_maskz_loadu_epi32(mask, row + i),
                           _mm256_mullo_epi32(_mm256_maskz_loadu_epi32(mask, w + i), v8));
      _mm256_mask_storeu_epi32(row + i, mask, sum);
    }
  }
}

// One plane, plain, rows of exactly 8 x Quanta cells: sixteen cells a vector, eight for an odd
// quantum.
template <std::size_t Quanta>
void AccumulateBlockPlain1Unrolled(std::int32_t* p, std::ptrdiff_t pitch, const std::int32_t* w,
                                   std::size_t, std::size_t rows, std::int32_t v) {
  const __m512i v16 = _mm512_set1_epi32(v);
  for (std::size_t y = 0; y < rows; ++y, w += 8 * Quanta) {
    std::int32_t* const row = p + static_cast<std::ptrdiff_t>(y) * pitch;
    [&]<std::size_t... K>(std::index_sequence<K...>) {
      [[maybe_unused]] const auto cells = [&](std::size_t i) {
        _mm512_storeu_si512(row + i,
                            _mm512_add_epi32(_mm512_loadu_si512(row + i),
                                             _mm512_mullo_epi32(_mm512_loadu_si512(w + i), v16)));
      };
      (cells(16 * K), ...);
    }
    (std::make_index_sequence<Quanta / 2>{});
    if constexpr (Quanta % 2 != 0) {
      constexpr std::size_t at = 16 * (Quanta / 2);
      auto* const tail = reinterpret_cast<__m256i*>(row + at);
      const __m256i wv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + at));
      _mm256_storeu_si256(tail,
                          _mm256_add_epi32(_mm256_loadu_si256(tail),
                                           _mm256_mullo_epi32(wv, _mm512_castsi512_si256(v16))));
    }
  }
}

constexpr auto kUnrolledPlain1 = []<std::size_t... Q>(std::index_sequence<Q...>) {
  return std::array<AccumulateBlock1Fn, sizeof...(Q)>{&AccumulateBlockPlain1Unrolled<Q + 1>...};
}
(std::make_index_sequence<kUnrolledQuanta>{});

AccumulateBlock1Fn AccumulateBlockPlain1For(std::size_t width) {
  const std::size_t quanta = width / 8;
  return width % 8 == 0 && quanta - 1 < kUnrolledQuanta ? kUnrolledPlain1[quanta - 1]
                                                        : &AccumulateBlockPlain1Avx512;
}

// One plane, saturating: eight cells a step widened to 64 bits (VPMULDQ takes the low, signed
// halves, so each product is exact), the sum narrowed back with signed saturation (VPMOVSQD), which
// is Clamp64To32. The last cells of a row under a mask.
void AccumulateBlockSaturating1Avx512(std::int32_t* p, std::ptrdiff_t pitch, const std::int32_t* w,
                                      std::size_t width, std::size_t rows, std::int32_t v) {
  const __m512i v64 = _mm512_set1_epi64(v);
  const auto cells8 = [&](__m256i acc, __m256i weights) {
    const __m512i product = _mm512_mul_epi32(_mm512_cvtepi32_epi64(weights), v64);
    return _mm512_cvtsepi64_epi32(_mm512_add_epi64(_mm512_cvtepi32_epi64(acc), product));
  };
  for (std::size_t y = 0; y < rows; ++y, w += width) {
    std::int32_t* const row = p + static_cast<std::ptrdiff_t>(y) * pitch;
    std::size_t i = 0;
    for (; i + 8 <= width; i += 8) {
      auto* const at = reinterpret_cast<__m256i*>(row + i);
      _mm256_storeu_si256(at, cells8(_mm256_loadu_si256(at),
                                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i))));
    }
    if (i < width) {
      const auto mask = static_cast<__mmask8>((1u << (width - i)) - 1);
      _mm256_mask_storeu_epi32(
          row + i, mask,
          cells8(_mm256_maskz_loadu_epi32(mask, row + i), _mm256_maskz_loadu_epi32(mask, w + i)));
    }
  }
}

// One byte a cell, sixteen a vector: VPSRAD by 8, VPMAXSD with 0, then VPMOVUSDB narrows with
// unsigned saturation to 255: LimCC. The last cells under a mask.
void ConvertGreyAvx512(std::uint8_t* dst, const std::int32_t* p, std::size_t count) {
  const __m512i zero = _mm512_setzero_si512();
  const auto bytes = [&](__m512i cells) {
    return _mm512_max_epi32(_mm512_srai_epi32(cells, 8), zero);
  };
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m128i a = _mm512_cvtusepi32_epi8(bytes(_mm512_loadu_si512(p + i)));
    const __m128i b = _mm512_cvtusepi32_epi8(bytes(_mm512_loadu_si512(p + i + 16)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 16), b);
  }
  for (; i < count; i += 16) {
    const std::size_t n = count - i < 16 ? count - i : 16;
    const auto mask = static_cast<__mmask16>((1u << n) - 1);
    _mm512_mask_cvtusepi32_storeu_epi8(dst + i, mask, bytes(_mm512_maskz_loadu_epi32(mask, p + i)));
  }
}

}  // namespace

const FixedKernels* FixedKernelsAvx512() {
  static constexpr FixedKernels kTable{"avx512",
                                       &AccumulateBlockPlainAvx512,
                                       &AccumulateBlockSaturating,
                                       &ConvertPixelsAvx512,
                                       &AccumulateBlockPlainFor,
                                       &AccumulateBlockPlain1Avx512,
                                       &AccumulateBlockSaturating1Avx512,
                                       &ConvertGreyAvx512,
                                       &AccumulateBlockPlain1For};
  return &kTable;
}

}  // namespace VantorLibCppInt::detail
