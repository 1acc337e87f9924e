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

#include "buffer/UnrolledLoops.h"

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
constexpr auto kUnrolled = UnrolledTable<AccumulateBlockFn, kUnrolledQuanta>(
    []<std::size_t Q>() { return &AccumulateBlockUnrolled<Q>; });

AccumulateBlockFn AccumulateBlockPlainFor(std::size_t width) {
  return UnrolledFor(kUnrolled, width, 8, &AccumulateBlockPlainAvx512);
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

constexpr auto kUnrolledPlain1 = UnrolledTable<AccumulateBlock1Fn, kUnrolledQuanta>(
    []<std::size_t Q>() { return &AccumulateBlockPlain1Unrolled<Q>; });

AccumulateBlock1Fn AccumulateBlockPlain1For(std::size_t width) {
  return UnrolledFor(kUnrolledPlain1, width, 8, &AccumulateBlockPlain1Avx512);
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

// A plain long run, a row at a time, as the floating-point kernel does: groups of up to three
// vectors of sixteen cells held in registers while the weights go by from the highest to the
// lowest (the footprints in increasing order), each weight's products computed once a group; a
// lane adds only where its footprint exists (masked adds), or every lane of a group all of whose
// cells every footprint covers.
template <std::size_t U, bool Tail>
inline void RunGroup(std::int32_t* r, std::int32_t* g, std::int32_t* b, const std::int32_t* w,
                     std::size_t apW, std::size_t n, std::size_t x0, __mmask16 last,
                     const Colour16& c) {
  __m512i ar[U], ag[U], ab[U];
  for (std::size_t u = 0; u < U; ++u) {
    const std::size_t at = x0 + 16 * u;
    if (Tail && u == U - 1) {
      ar[u] = _mm512_maskz_loadu_epi32(last, r + at);
      ag[u] = _mm512_maskz_loadu_epi32(last, g + at);
      ab[u] = _mm512_maskz_loadu_epi32(last, b + at);
    } else {
      ar[u] = _mm512_loadu_si512(r + at);
      ag[u] = _mm512_loadu_si512(g + at);
      ab[u] = _mm512_loadu_si512(b + at);
    }
  }
  const std::size_t jHigh = x0 + 16 * U - 1 < apW ? x0 + 16 * U - 1 : apW - 1;
  const std::size_t jLow = x0 >= n ? x0 - (n - 1) : 0;
  const auto step = [&](std::size_t j, auto&& add) {
    const __m512i wv = _mm512_set1_epi32(w[j]);
    const __m512i pr = _mm512_mullo_epi32(wv, c.r), pg = _mm512_mullo_epi32(wv, c.g),
                  pb = _mm512_mullo_epi32(wv, c.b);
    for (std::size_t u = 0; u < U; ++u) add(u, pr, pg, pb);
  };
  if (!Tail && x0 >= jHigh && x0 + 16 * U - 1 - jLow < n) {
    for (std::size_t j = jHigh + 1; j-- > jLow;) {
      step(j, [&](std::size_t u, __m512i pr, __m512i pg, __m512i pb) {
        ar[u] = _mm512_add_epi32(ar[u], pr);
        ag[u] = _mm512_add_epi32(ag[u], pg);
        ab[u] = _mm512_add_epi32(ab[u], pb);
      });
    }
  } else {
    // Per lane the footprint k = x - j, as unsigned 32-bit (below 0 wraps past n < 2^31).
    const __m512i lanes = _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i count = _mm512_set1_epi32(static_cast<int>(n));
    const __m512i one = _mm512_set1_epi32(1);
    __m512i k[U];
    for (std::size_t u = 0; u < U; ++u) {
      const auto first = static_cast<int>(static_cast<std::uint32_t>(x0 + 16 * u - jHigh));
      k[u] = _mm512_add_epi32(_mm512_set1_epi32(first), lanes);
    }
    for (std::size_t j = jHigh + 1; j-- > jLow;) {
      step(j, [&](std::size_t u, __m512i pr, __m512i pg, __m512i pb) {
        const __mmask16 m = _mm512_cmplt_epu32_mask(k[u], count);
        ar[u] = _mm512_mask_add_epi32(ar[u], m, ar[u], pr);
        ag[u] = _mm512_mask_add_epi32(ag[u], m, ag[u], pg);
        ab[u] = _mm512_mask_add_epi32(ab[u], m, ab[u], pb);
        k[u] = _mm512_add_epi32(k[u], one);
      });
    }
  }
  for (std::size_t u = 0; u < U; ++u) {
    const std::size_t at = x0 + 16 * u;
    if (Tail && u == U - 1) {
      _mm512_mask_storeu_epi32(r + at, last, ar[u]);
      _mm512_mask_storeu_epi32(g + at, last, ag[u]);
      _mm512_mask_storeu_epi32(b + at, last, ab[u]);
    } else {
      _mm512_storeu_si512(r + at, ar[u]);
      _mm512_storeu_si512(g + at, ag[u]);
      _mm512_storeu_si512(b + at, ab[u]);
    }
  }
}

constexpr std::size_t kRunGroup = 3;

template <std::size_t U>
inline void RunRest(std::int32_t* r, std::int32_t* g, std::int32_t* b, const std::int32_t* w,
                    std::size_t apW, std::size_t n, std::size_t x0, std::size_t rest,
                    const Colour16& c) {
  if constexpr (U > 0) {
    if (rest <= 16 * (U - 1)) {
      RunRest<U - 1>(r, g, b, w, apW, n, x0, rest, c);
    } else if (rest == 16 * U) {
      RunGroup<U, false>(r, g, b, w, apW, n, x0, 0xFFFF, c);
    } else {
      const auto last = static_cast<__mmask16>((1u << (rest - 16 * (U - 1))) - 1);
      RunGroup<U, true>(r, g, b, w, apW, n, x0, last, c);
    }
  }
}

void AccumulateRunPlainAvx512(std::int32_t* r, std::int32_t* g, std::int32_t* b,
                              std::ptrdiff_t pitch, const std::int32_t* w, std::size_t apW,
                              std::size_t rows, std::size_t n, std::int32_t iR, std::int32_t iG,
                              std::int32_t iB) {
  const Colour16 c{_mm512_set1_epi32(iR), _mm512_set1_epi32(iG), _mm512_set1_epi32(iB)};
  const std::size_t width = apW + n - 1;
  for (std::size_t y = 0; y < rows; ++y, w += apW) {
    const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(y) * pitch;
    std::size_t x0 = 0;
    for (; x0 + 16 * kRunGroup <= width; x0 += 16 * kRunGroup) {
      RunGroup<kRunGroup, false>(r + o, g + o, b + o, w, apW, n, x0, 0xFFFF, c);
    }
    if (x0 < width) RunRest<kRunGroup>(r + o, g + o, b + o, w, apW, n, x0, width - x0, c);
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
                                       &AccumulateBlockPlain1For,
                                       &AccumulateRunPlainAvx512,
                                       &AccumulateRunSaturating,
                                       &AccumulateScaledPlain1,
                                       &AccumulateScaledSaturating1,
                                       &AccumulateLinePlain1,
                                       &AccumulateLineSaturating1};
  return &kTable;
}

}  // namespace VantorLibCppInt::detail
