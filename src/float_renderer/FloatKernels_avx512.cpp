// The AVX-512 kernels (F, VL, DQ, BW), compiled without contraction into fused multiply-add. Only
// called after the processor has been checked for them.
//
// Per cell exactly what the portable loops do: one multiply, then one add, in IEEE double
// precision, eight cells at a time. Masked loads stream at about half speed even with every lane
// on, so masks are used for the last 1 to 3 cells of a row only. Rows padded to whole four-cell
// quanta (the stamps' padded rows) take loops unrolled for their width: one zmm register of eight
// cells after another, a ymm one for an odd quantum, nothing counted at run time.
#include "float_renderer/FloatKernels.h"
#include "float_renderer/FloatKernelsImpl.h"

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
#include <cstdint>
#include <utility>

namespace VantorLibCpp::detail {

namespace {

struct Colour8 {
  __m512d r, g, b;
};

inline void Cells8(double* rr, double* gg, double* bb, const double* w, const Colour8& c) {
  const __m512d wv = _mm512_loadu_pd(w);
  _mm512_storeu_pd(rr, _mm512_add_pd(_mm512_loadu_pd(rr), _mm512_mul_pd(wv, c.r)));
  _mm512_storeu_pd(gg, _mm512_add_pd(_mm512_loadu_pd(gg), _mm512_mul_pd(wv, c.g)));
  _mm512_storeu_pd(bb, _mm512_add_pd(_mm512_loadu_pd(bb), _mm512_mul_pd(wv, c.b)));
}

inline void Cells4(double* rr, double* gg, double* bb, const double* w, const Colour8& c) {
  const __m256d wv = _mm256_loadu_pd(w);
  _mm256_storeu_pd(
      rr, _mm256_add_pd(_mm256_loadu_pd(rr), _mm256_mul_pd(wv, _mm512_castpd512_pd256(c.r))));
  _mm256_storeu_pd(
      gg, _mm256_add_pd(_mm256_loadu_pd(gg), _mm256_mul_pd(wv, _mm512_castpd512_pd256(c.g))));
  _mm256_storeu_pd(
      bb, _mm256_add_pd(_mm256_loadu_pd(bb), _mm256_mul_pd(wv, _mm512_castpd512_pd256(c.b))));
}

// The cells of `mask` among the next four.
inline void CellsMasked(double* rr, double* gg, double* bb, const double* w, __mmask8 mask,
                        const Colour8& c) {
  const __m256d wv = _mm256_maskz_loadu_pd(mask, w);
  const auto one = [&](double* p, __m512d colour) {
    const __m256d sum = _mm256_add_pd(_mm256_maskz_loadu_pd(mask, p),
                                      _mm256_mul_pd(wv, _mm512_castpd512_pd256(colour)));
    _mm256_mask_storeu_pd(p, mask, sum);
  };
  one(rr, c.r);
  one(gg, c.g);
  one(bb, c.b);
}

void AccumulateBlockAvx512(double* r, double* g, double* b, std::ptrdiff_t pitch, const double* w,
                           std::size_t width, std::size_t rows, double R, double G, double B) {
  const Colour8 c{_mm512_set1_pd(R), _mm512_set1_pd(G), _mm512_set1_pd(B)};
  for (std::size_t y = 0; y < rows; ++y, w += width) {
    const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(y) * pitch;
    double* const rr = r + o;
    double* const gg = g + o;
    double* const bb = b + o;
    std::size_t i = 0;
    for (; i + 8 <= width; i += 8) Cells8(rr + i, gg + i, bb + i, w + i, c);
    if (i + 4 <= width) {
      Cells4(rr + i, gg + i, bb + i, w + i, c);
      i += 4;
    }
    if (i < width) {
      const auto mask = static_cast<__mmask8>((1u << (width - i)) - 1);
      CellsMasked(rr + i, gg + i, bb + i, w + i, mask, c);
    }
  }
}

// Rows of exactly 4 x Quanta cells.
template <std::size_t Quanta>
void AccumulateBlockUnrolled(double* r, double* g, double* b, std::ptrdiff_t pitch, const double* w,
                             std::size_t, std::size_t rows, double R, double G, double B) {
  const Colour8 c{_mm512_set1_pd(R), _mm512_set1_pd(G), _mm512_set1_pd(B)};
  for (std::size_t y = 0; y < rows; ++y, w += 4 * Quanta) {
    const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(y) * pitch;
    [&]<std::size_t... K>(std::index_sequence<K...>) {
      (Cells8(r + o + 8 * K, g + o + 8 * K, b + o + 8 * K, w + 8 * K, c), ...);
    }
    (std::make_index_sequence<Quanta / 2>{});
    if constexpr (Quanta % 2 != 0) {
      constexpr std::size_t at = 8 * (Quanta / 2);
      Cells4(r + o + at, g + o + at, b + o + at, w + at, c);
    }
  }
}

// Unrolled loops for rows of 4 to 64 cells in whole quanta: every padded stamp row of the
// standard geometries.
constexpr std::size_t kUnrolledQuanta = 16;
constexpr auto kUnrolled = UnrolledTable<AccumulateBlockFn, kUnrolledQuanta>(
    []<std::size_t Q>() { return &AccumulateBlockUnrolled<Q>; });

AccumulateBlockFn AccumulateBlockFor(std::size_t width) {
  return UnrolledFor(kUnrolled, width, 4, &AccumulateBlockAvx512);
}

// One plane: sixteen cells a step (two independent vectors), then eight, four, and a masked tail
// of up to three, as for three planes.
void AccumulateBlock1Avx512(double* p, std::ptrdiff_t pitch, const double* w, std::size_t width,
                            std::size_t rows, double V) {
  const __m512d v8 = _mm512_set1_pd(V);
  const __m256d v4 = _mm256_set1_pd(V);
  for (std::size_t y = 0; y < rows; ++y, w += width) {
    double* const row = p + static_cast<std::ptrdiff_t>(y) * pitch;
    std::size_t i = 0;
    for (; i + 16 <= width; i += 16) {
      const __m512d a =
          _mm512_add_pd(_mm512_loadu_pd(row + i), _mm512_mul_pd(_mm512_loadu_pd(w + i), v8));
      const __m512d b = _mm512_add_pd(_mm512_loadu_pd(row + i + 8),
                                      _mm512_mul_pd(_mm512_loadu_pd(w + i + 8), v8));
      _mm512_storeu_pd(row + i, a);
      _mm512_storeu_pd(row + i + 8, b);
    }
    if (i + 8 <= width) {
      _mm512_storeu_pd(row + i, _mm512_add_pd(_mm512_loadu_pd(row + i),
                                              _mm512_mul_pd(_mm512_loadu_pd(w + i), v8)));
      i += 8;
    }
    if (i + 4 <= width) {
      _mm256_storeu_pd(row + i, _mm256_add_pd(_mm256_loadu_pd(row + i),
                                              _mm256_mul_pd(_mm256_loadu_pd(w + i), v4)));
      i += 4;
    }
    if (i < width) {
      const auto mask = static_cast<__mmask8>((1u << (width - i)) - 1);
      const __m256d sum = _mm256_add_pd(_mm256_maskz_loadu_pd(mask, row + i),
                                        _mm256_mul_pd(_mm256_maskz_loadu_pd(mask, w + i), v4));
      _mm256_mask_storeu_pd(row + i, mask, sum);
    }
  }
}

// One plane, rows of exactly 4 x Quanta cells: one zmm register of eight cells after another, a
// ymm one for an odd quantum.
template <std::size_t Quanta>
void AccumulateBlock1Unrolled(double* p, std::ptrdiff_t pitch, const double* w, std::size_t,
                              std::size_t rows, double V) {
  const __m512d v8 = _mm512_set1_pd(V);
  for (std::size_t y = 0; y < rows; ++y, w += 4 * Quanta) {
    double* const row = p + static_cast<std::ptrdiff_t>(y) * pitch;
    [&]<std::size_t... K>(std::index_sequence<K...>) {
      [[maybe_unused]] const auto cells = [&](std::size_t i) {
        _mm512_storeu_pd(row + i, _mm512_add_pd(_mm512_loadu_pd(row + i),
                                                _mm512_mul_pd(_mm512_loadu_pd(w + i), v8)));
      };
      (cells(8 * K), ...);
    }
    (std::make_index_sequence<Quanta / 2>{});
    if constexpr (Quanta % 2 != 0) {
      constexpr std::size_t at = 8 * (Quanta / 2);
      _mm256_storeu_pd(row + at, _mm256_add_pd(_mm256_loadu_pd(row + at),
                                               _mm256_mul_pd(_mm256_loadu_pd(w + at),
                                                             _mm512_castpd512_pd256(v8))));
    }
  }
}

constexpr auto kUnrolled1 = UnrolledTable<AccumulateBlock1Fn, kUnrolledQuanta>(
    []<std::size_t Q>() { return &AccumulateBlock1Unrolled<Q>; });

AccumulateBlock1Fn AccumulateBlock1For(std::size_t width) {
  return UnrolledFor(kUnrolled1, width, 4, &AccumulateBlock1Avx512);
}

// One weight, many values: sixteen cells a step (two independent vectors), then eight, and the
// rest as the portable loop does them.
void AccumulateScaled1Avx512(double* p, const double* v, std::size_t count, double w) {
  const __m512d w8 = _mm512_set1_pd(w);
  const auto cells8 = [&](std::size_t k) {
    return _mm512_add_pd(_mm512_loadu_pd(p + k), _mm512_mul_pd(w8, _mm512_loadu_pd(v + k)));
  };
  std::size_t k = 0;
  for (; k + 16 <= count; k += 16) {
    const __m512d a = cells8(k);
    const __m512d b = cells8(k + 8);
    _mm512_storeu_pd(p + k, a);
    _mm512_storeu_pd(p + k + 8, b);
  }
  if (k + 8 <= count) {
    _mm512_storeu_pd(p + k, cells8(k));
    k += 8;
  }
  AccumulateScaled1(p + k, v + k, count - k, w);
}

// A long run, a row at a time (AccumulateRunFn): groups of up to kRunGroup vectors of eight cells
// held in registers while the weights j of the row go by from the highest to the lowest (the
// footprints k = x - j in increasing order), each weight's products with the colour computed once
// for the group. A lane takes an addition only where its footprint exists (0 <= k < n): masked
// adds, or plain ones for a group every footprint of which covers all its cells.
constexpr std::size_t kRunGroup = 3;

// Cells x0 .. x0 + 8U - 1 of one row; the last vector only the lanes of `last` when Tail.
template <std::size_t U, bool Tail>
inline void RunGroup(double* r, double* g, double* b, const double* w, std::size_t apW,
                     std::size_t n, std::size_t x0, __mmask8 last, const Colour8& c) {
  __m512d ar[U], ag[U], ab[U];
  for (std::size_t u = 0; u < U; ++u) {
    const std::size_t at = x0 + 8 * u;
    if (Tail && u == U - 1) {
      ar[u] = _mm512_maskz_loadu_pd(last, r + at);
      ag[u] = _mm512_maskz_loadu_pd(last, g + at);
      ab[u] = _mm512_maskz_loadu_pd(last, b + at);
    } else {
      ar[u] = _mm512_loadu_pd(r + at);
      ag[u] = _mm512_loadu_pd(g + at);
      ab[u] = _mm512_loadu_pd(b + at);
    }
  }
  // The weights any cell here takes: j <= x (k >= 0) and j >= x - (n - 1) (k < n).
  const std::size_t jHigh = x0 + 8 * U - 1 < apW ? x0 + 8 * U - 1 : apW - 1;
  const std::size_t jLow = x0 >= n ? x0 - (n - 1) : 0;
  const auto step = [&](std::size_t j, auto&& add) {
    const __m512d wv = _mm512_set1_pd(w[j]);
    const __m512d pr = _mm512_mul_pd(wv, c.r), pg = _mm512_mul_pd(wv, c.g),
                  pb = _mm512_mul_pd(wv, c.b);
    for (std::size_t u = 0; u < U; ++u) add(u, pr, pg, pb);
  };
  if (x0 >= jHigh && x0 + 8 * U - 1 - jLow < n && !Tail) {
    // Every footprint from jHigh to jLow covers every cell of the group.
    for (std::size_t j = jHigh + 1; j-- > jLow;) {
      step(j, [&](std::size_t u, __m512d pr, __m512d pg, __m512d pb) {
        ar[u] = _mm512_add_pd(ar[u], pr);
        ag[u] = _mm512_add_pd(ag[u], pg);
        ab[u] = _mm512_add_pd(ab[u], pb);
      });
    }
  } else {
    // Per lane the footprint k = x - j of the current weight, as unsigned (below 0 wraps past n).
    const __m512i lanes = _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i count = _mm512_set1_epi64(static_cast<long long>(n));
    const __m512i one = _mm512_set1_epi64(1);
    __m512i k[U];
    for (std::size_t u = 0; u < U; ++u) {
      k[u] = _mm512_add_epi64(
          _mm512_set1_epi64(static_cast<long long>(x0 + 8 * u) - static_cast<long long>(jHigh)),
          lanes);
    }
    for (std::size_t j = jHigh + 1; j-- > jLow;) {
      step(j, [&](std::size_t u, __m512d pr, __m512d pg, __m512d pb) {
        const __mmask8 m = _mm512_cmplt_epu64_mask(k[u], count);
        ar[u] = _mm512_mask_add_pd(ar[u], m, ar[u], pr);
        ag[u] = _mm512_mask_add_pd(ag[u], m, ag[u], pg);
        ab[u] = _mm512_mask_add_pd(ab[u], m, ab[u], pb);
        k[u] = _mm512_add_epi64(k[u], one);
      });
    }
  }
  for (std::size_t u = 0; u < U; ++u) {
    const std::size_t at = x0 + 8 * u;
    if (Tail && u == U - 1) {
      _mm512_mask_storeu_pd(r + at, last, ar[u]);
      _mm512_mask_storeu_pd(g + at, last, ag[u]);
      _mm512_mask_storeu_pd(b + at, last, ab[u]);
    } else {
      _mm512_storeu_pd(r + at, ar[u]);
      _mm512_storeu_pd(g + at, ag[u]);
      _mm512_storeu_pd(b + at, ab[u]);
    }
  }
}

// The last 1 .. 8U - 1 cells of a row, from x0: one group of as many vectors as they need.
template <std::size_t U>
inline void RunRest(double* r, double* g, double* b, const double* w, std::size_t apW,
                    std::size_t n, std::size_t x0, std::size_t rest, const Colour8& c) {
  if constexpr (U > 0) {
    if (rest <= 8 * (U - 1)) {
      RunRest<U - 1>(r, g, b, w, apW, n, x0, rest, c);
    } else if (rest == 8 * U) {
      RunGroup<U, false>(r, g, b, w, apW, n, x0, 0xFF, c);
    } else {
      const auto last = static_cast<__mmask8>((1u << (rest - 8 * (U - 1))) - 1);
      RunGroup<U, true>(r, g, b, w, apW, n, x0, last, c);
    }
  }
}

void AccumulateRunAvx512(double* r, double* g, double* b, std::ptrdiff_t pitch, const double* w,
                         std::size_t apW, std::size_t rows, std::size_t n, double R, double G,
                         double B) {
  const Colour8 c{_mm512_set1_pd(R), _mm512_set1_pd(G), _mm512_set1_pd(B)};
  const std::size_t width = apW + n - 1;
  for (std::size_t y = 0; y < rows; ++y, w += apW) {
    const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(y) * pitch;
    std::size_t x0 = 0;
    for (; x0 + 8 * kRunGroup <= width; x0 += 8 * kRunGroup) {
      RunGroup<kRunGroup, false>(r + o, g + o, b + o, w, apW, n, x0, 0xFF, c);
    }
    if (x0 < width) RunRest<kRunGroup>(r + o, g + o, b + o, w, apW, n, x0, width - x0, c);
  }
}

// One channel of eight pixels: t = v x 255, then max(t, 0) and min(t, 255) in the portable code's
// operand order (MAXPD returns its second operand when the first is NaN, so NaN gives 0), then
// truncation to int32.
inline __m256i Channel8(const double* v) {
  __m512d t = _mm512_mul_pd(_mm512_loadu_pd(v), _mm512_set1_pd(255.0));
  t = _mm512_max_pd(t, _mm512_setzero_pd());
  t = _mm512_min_pd(t, _mm512_set1_pd(255.0));
  return _mm512_cvttpd_epi32(t);
}

void ConvertPixelsAvx512(std::uint8_t* dst, const double* r, const double* g, const double* b,
                         std::size_t count) {
  const __m256i keep = _mm256_set1_epi32(static_cast<int>(0xFF000000u));  // the fourth byte stays
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256i px = Channel8(b + i);
    px = _mm256_or_si256(px, _mm256_slli_epi32(Channel8(g + i), 8));
    px = _mm256_or_si256(px, _mm256_slli_epi32(Channel8(r + i), 16));
    auto* const out = reinterpret_cast<__m256i*>(dst + 4 * i);
    px = _mm256_or_si256(px, _mm256_and_si256(_mm256_loadu_si256(out), keep));
    _mm256_storeu_si256(out, px);
  }
  ConvertPixels(dst + 4 * i, r + i, g + i, b + i, count - i);
}

// Thirty-two cells a step: four times eight converted as colour's are, narrowed to bytes (each is
// 0 to 255 already).
void ConvertGreyAvx512(std::uint8_t* dst, const double* p, std::size_t count) {
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m512i lo =
        _mm512_inserti64x4(_mm512_castsi256_si512(Channel8(p + i)), Channel8(p + i + 8), 1);
    const __m512i hi =
        _mm512_inserti64x4(_mm512_castsi256_si512(Channel8(p + i + 16)), Channel8(p + i + 24), 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm512_cvtepi32_epi8(lo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 16), _mm512_cvtepi32_epi8(hi));
  }
  ConvertGrey(dst + i, p + i, count - i);
}

}  // namespace

const FloatKernels* FloatKernelsAvx512() {
  static constexpr FloatKernels kTable{"avx512",
                                       &AccumulateBlockAvx512,
                                       &ConvertPixelsAvx512,
                                       &AccumulateBlockFor,
                                       &AccumulateBlock1Avx512,
                                       &ConvertGreyAvx512,
                                       &AccumulateBlock1For,
                                       &AccumulateScaled1Avx512,
                                       &AccumulateRunAvx512,
                                       SIZE_MAX};
  return &kTable;
}

}  // namespace VantorLibCpp::detail
