// The AVX2 kernels, compiled with -mavx2 and without FMA (fusing would change the rounding). Only
// called after the processor has been checked for AVX2.
//
// The loops below do per cell exactly what the portable ones do: one multiply, then one add, in
// IEEE double precision; they only take four cells at a time. Footprint rows are short (7 to 55
// cells), so the tail matters: four-wide, then two-wide, then one cell (masked AVX2 loads and
// stores cost more than they save here).
#include "float_renderer/FloatKernels.h"
#include "float_renderer/FloatKernelsImpl.h"

#if !defined(__AVX2__)
#error "the avx2 kernels are built with the avx2 set's flags only (src/CMakeLists.txt)"
#endif
#include <immintrin.h>

#include "buffer/UnrolledLoops.h"

#include <array>
#include <cstdint>
#include <utility>

namespace VantorLibCpp::detail {

namespace {

void AccumulateBlockAvx2(double* r, double* g, double* b, std::ptrdiff_t pitch, const double* w,
                         std::size_t width, std::size_t rows, double R, double G, double B) {
  const __m256d r4 = _mm256_set1_pd(R), g4 = _mm256_set1_pd(G), b4 = _mm256_set1_pd(B);
  const __m128d r2 = _mm_set1_pd(R), g2 = _mm_set1_pd(G), b2 = _mm_set1_pd(B);
  for (std::size_t y = 0; y < rows; ++y, w += width) {
    const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(y) * pitch;
    double* const rr = r + o;
    double* const gg = g + o;
    double* const bb = b + o;
    std::size_t i = 0;
    for (; i + 4 <= width; i += 4) {
      const __m256d wv = _mm256_loadu_pd(w + i);
      _mm256_storeu_pd(rr + i, _mm256_add_pd(_mm256_loadu_pd(rr + i), _mm256_mul_pd(wv, r4)));
      _mm256_storeu_pd(gg + i, _mm256_add_pd(_mm256_loadu_pd(gg + i), _mm256_mul_pd(wv, g4)));
      _mm256_storeu_pd(bb + i, _mm256_add_pd(_mm256_loadu_pd(bb + i), _mm256_mul_pd(wv, b4)));
    }
    if (i + 2 <= width) {
      const __m128d wv = _mm_loadu_pd(w + i);
      _mm_storeu_pd(rr + i, _mm_add_pd(_mm_loadu_pd(rr + i), _mm_mul_pd(wv, r2)));
      _mm_storeu_pd(gg + i, _mm_add_pd(_mm_loadu_pd(gg + i), _mm_mul_pd(wv, g2)));
      _mm_storeu_pd(bb + i, _mm_add_pd(_mm_loadu_pd(bb + i), _mm_mul_pd(wv, b2)));
      i += 2;
    }
    if (i < width) {
      rr[i] += w[i] * R;
      gg[i] += w[i] * G;
      bb[i] += w[i] * B;
    }
  }
}

// Rows of exactly 4 x Quanta cells (a stamp's padded rows): one vector after another, unrolled.
template <std::size_t Quanta>
void AccumulateBlockUnrolledAvx2(double* r, double* g, double* b, std::ptrdiff_t pitch,
                                 const double* w, std::size_t, std::size_t rows, double R, double G,
                                 double B) {
  const __m256d r4 = _mm256_set1_pd(R), g4 = _mm256_set1_pd(G), b4 = _mm256_set1_pd(B);
  for (std::size_t y = 0; y < rows; ++y, w += 4 * Quanta) {
    const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(y) * pitch;
    [&]<std::size_t... K>(std::index_sequence<K...>) {
      const auto cells = [&](std::size_t i) {
        const __m256d wv = _mm256_loadu_pd(w + i);
        double* const rr = r + o + i;
        double* const gg = g + o + i;
        double* const bb = b + o + i;
        _mm256_storeu_pd(rr, _mm256_add_pd(_mm256_loadu_pd(rr), _mm256_mul_pd(wv, r4)));
        _mm256_storeu_pd(gg, _mm256_add_pd(_mm256_loadu_pd(gg), _mm256_mul_pd(wv, g4)));
        _mm256_storeu_pd(bb, _mm256_add_pd(_mm256_loadu_pd(bb), _mm256_mul_pd(wv, b4)));
      };
      (cells(4 * K), ...);
    }
    (std::make_index_sequence<Quanta>{});
  }
}

// Unrolled loops for rows of 4 to 64 cells in whole quanta.
constexpr std::size_t kUnrolledQuanta = 16;
constexpr auto kUnrolled = UnrolledTable<AccumulateBlockFn, kUnrolledQuanta>(
    []<std::size_t Q>() { return &AccumulateBlockUnrolledAvx2<Q>; });

AccumulateBlockFn AccumulateBlockFor(std::size_t width) {
  return UnrolledFor(kUnrolled, width, 4, &AccumulateBlockAvx2);
}

// One plane: eight cells a step (two independent vectors), then four, two and one, as above.
void AccumulateBlock1Avx2(double* p, std::ptrdiff_t pitch, const double* w, std::size_t width,
                          std::size_t rows, double V) {
  const __m256d v4 = _mm256_set1_pd(V);
  const __m128d v2 = _mm_set1_pd(V);
  for (std::size_t y = 0; y < rows; ++y, w += width) {
    double* const row = p + static_cast<std::ptrdiff_t>(y) * pitch;
    std::size_t i = 0;
    for (; i + 8 <= width; i += 8) {
      const __m256d a =
          _mm256_add_pd(_mm256_loadu_pd(row + i), _mm256_mul_pd(_mm256_loadu_pd(w + i), v4));
      const __m256d b = _mm256_add_pd(_mm256_loadu_pd(row + i + 4),
                                      _mm256_mul_pd(_mm256_loadu_pd(w + i + 4), v4));
      _mm256_storeu_pd(row + i, a);
      _mm256_storeu_pd(row + i + 4, b);
    }
    if (i + 4 <= width) {
      _mm256_storeu_pd(row + i, _mm256_add_pd(_mm256_loadu_pd(row + i),
                                              _mm256_mul_pd(_mm256_loadu_pd(w + i), v4)));
      i += 4;
    }
    if (i + 2 <= width) {
      _mm_storeu_pd(row + i,
                    _mm_add_pd(_mm_loadu_pd(row + i), _mm_mul_pd(_mm_loadu_pd(w + i), v2)));
      i += 2;
    }
    if (i < width) row[i] += w[i] * V;
  }
}

// A long run, a row at a time (AccumulateRunFn), as the avx512 kernel does: pairs of vectors of
// four cells held in registers while the weights go by from the highest to the lowest (the
// footprints in increasing order), each weight's products with the colour computed once a pair.
// A lane takes the product where its footprint exists (0 <= k < n) and 0 elsewhere, which leaves
// it as it is (the colour is finite and no cell is -0); a pair every footprint of which covers all
// its cells takes plain adds. The last cells of a row, fewer than four, are summed one by one.
template <std::size_t U>
inline void RunGroupAvx2(double* r, double* g, double* b, const double* w, std::size_t apW,
                         std::size_t n, std::size_t x0, __m256d R4, __m256d G4, __m256d B4) {
  __m256d ar[U], ag[U], ab[U];
  for (std::size_t u = 0; u < U; ++u) {
    ar[u] = _mm256_loadu_pd(r + x0 + 4 * u);
    ag[u] = _mm256_loadu_pd(g + x0 + 4 * u);
    ab[u] = _mm256_loadu_pd(b + x0 + 4 * u);
  }
  const std::size_t jHigh = x0 + 4 * U - 1 < apW ? x0 + 4 * U - 1 : apW - 1;
  const std::size_t jLow = x0 >= n ? x0 - (n - 1) : 0;
  if (x0 >= jHigh && x0 + 4 * U - 1 - jLow < n) {
    for (std::size_t j = jHigh + 1; j-- > jLow;) {
      const __m256d wv = _mm256_set1_pd(w[j]);
      const __m256d pr = _mm256_mul_pd(wv, R4), pg = _mm256_mul_pd(wv, G4),
                    pb = _mm256_mul_pd(wv, B4);
      for (std::size_t u = 0; u < U; ++u) {
        ar[u] = _mm256_add_pd(ar[u], pr);
        ag[u] = _mm256_add_pd(ag[u], pg);
        ab[u] = _mm256_add_pd(ab[u], pb);
      }
    }
  } else {
    // Per lane the footprint k = x - j, its sign bit flipped so that the signed comparison with n
    // (flipped alike) is the unsigned one: 0 <= k < n.
    const __m256i flip = _mm256_set1_epi64x(static_cast<long long>(0x8000000000000000ull));
    const __m256i count = _mm256_xor_si256(_mm256_set1_epi64x(static_cast<long long>(n)), flip);
    const __m256i one = _mm256_set1_epi64x(1);
    __m256i k[U];
    for (std::size_t u = 0; u < U; ++u) {
      const long long first = static_cast<long long>(x0 + 4 * u) - static_cast<long long>(jHigh);
      k[u] = _mm256_xor_si256(
          _mm256_add_epi64(_mm256_set1_epi64x(first), _mm256_set_epi64x(3, 2, 1, 0)), flip);
    }
    for (std::size_t j = jHigh + 1; j-- > jLow;) {
      const __m256d wv = _mm256_set1_pd(w[j]);
      const __m256d pr = _mm256_mul_pd(wv, R4), pg = _mm256_mul_pd(wv, G4),
                    pb = _mm256_mul_pd(wv, B4);
      for (std::size_t u = 0; u < U; ++u) {
        const __m256d m = _mm256_castsi256_pd(_mm256_cmpgt_epi64(count, k[u]));
        ar[u] = _mm256_add_pd(ar[u], _mm256_and_pd(m, pr));
        ag[u] = _mm256_add_pd(ag[u], _mm256_and_pd(m, pg));
        ab[u] = _mm256_add_pd(ab[u], _mm256_and_pd(m, pb));
        k[u] = _mm256_add_epi64(k[u], one);
      }
    }
  }
  for (std::size_t u = 0; u < U; ++u) {
    _mm256_storeu_pd(r + x0 + 4 * u, ar[u]);
    _mm256_storeu_pd(g + x0 + 4 * u, ag[u]);
    _mm256_storeu_pd(b + x0 + 4 * u, ab[u]);
  }
}

void AccumulateRunAvx2(double* r, double* g, double* b, std::ptrdiff_t pitch, const double* w,
                       std::size_t apW, std::size_t rows, std::size_t n, double R, double G,
                       double B) {
  const __m256d R4 = _mm256_set1_pd(R), G4 = _mm256_set1_pd(G), B4 = _mm256_set1_pd(B);
  const std::size_t width = apW + n - 1;
  for (std::size_t y = 0; y < rows; ++y, w += apW) {
    const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(y) * pitch;
    double* const rr = r + o;
    double* const gg = g + o;
    double* const bb = b + o;
    std::size_t x0 = 0;
    for (; x0 + 8 <= width; x0 += 8) RunGroupAvx2<2>(rr, gg, bb, w, apW, n, x0, R4, G4, B4);
    if (x0 + 4 <= width) {
      RunGroupAvx2<1>(rr, gg, bb, w, apW, n, x0, R4, G4, B4);
      x0 += 4;
    }
    AccumulateRunCells(rr, gg, bb, w, apW, n, x0, width, R, G, B);
  }
}

// One channel of four pixels: t = v x 255, then max(t, 0) and min(t, 255) in the portable code's
// operand order (MAXPD returns its second operand when the first is NaN, so NaN gives 0), then
// truncation to int32.
inline __m128i Channel4(const double* v) {
  __m256d t = _mm256_mul_pd(_mm256_loadu_pd(v), _mm256_set1_pd(255.0));
  t = _mm256_max_pd(t, _mm256_setzero_pd());
  t = _mm256_min_pd(t, _mm256_set1_pd(255.0));
  return _mm256_cvttpd_epi32(t);
}

void ConvertPixelsAvx2(std::uint8_t* dst, const double* r, const double* g, const double* b,
                       std::size_t count) {
  const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF000000u));  // the fourth byte stays
  const auto pixels4 = [&](std::size_t at) {
    __m128i px = Channel4(b + at);
    px = _mm_or_si128(px, _mm_slli_epi32(Channel4(g + at), 8));
    px = _mm_or_si128(px, _mm_slli_epi32(Channel4(r + at), 16));
    const auto* const out = reinterpret_cast<const __m128i*>(dst + 4 * at);
    return _mm_or_si128(px, _mm_and_si128(_mm_loadu_si128(out), keep));
  };
  std::size_t i = 0;
  // Eight pixels a step, two independent groups of four.
  for (; i + 8 <= count; i += 8) {
    const __m128i lo = pixels4(i);
    const __m128i hi = pixels4(i + 4);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i + 16), hi);
  }
  if (i + 4 <= count) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), pixels4(i));
    i += 4;
  }
  ConvertPixels(dst + 4 * i, r + i, g + i, b + i, count - i);
}

// Sixteen cells a step: four times four bytes converted as colour's are, packed to bytes (each is
// 0 to 255 already, so the saturating packs keep it).
void ConvertGreyAvx2(std::uint8_t* dst, const double* p, std::size_t count) {
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i lo = _mm_packus_epi32(Channel4(p + i), Channel4(p + i + 4));
    const __m128i hi = _mm_packus_epi32(Channel4(p + i + 8), Channel4(p + i + 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
  }
  ConvertGrey(dst + i, p + i, count - i);
}

// One plane, rows of exactly 4 x Quanta cells: one vector after another, unrolled.
template <std::size_t Quanta>
void AccumulateBlock1UnrolledAvx2(double* p, std::ptrdiff_t pitch, const double* w, std::size_t,
                                  std::size_t rows, double V) {
  const __m256d v4 = _mm256_set1_pd(V);
  for (std::size_t y = 0; y < rows; ++y, w += 4 * Quanta) {
    double* const row = p + static_cast<std::ptrdiff_t>(y) * pitch;
    [&]<std::size_t... K>(std::index_sequence<K...>) {
      const auto cells = [&](std::size_t i) {
        _mm256_storeu_pd(row + i, _mm256_add_pd(_mm256_loadu_pd(row + i),
                                                _mm256_mul_pd(_mm256_loadu_pd(w + i), v4)));
      };
      (cells(4 * K), ...);
    }
    (std::make_index_sequence<Quanta>{});
  }
}

constexpr auto kUnrolled1 = UnrolledTable<AccumulateBlock1Fn, kUnrolledQuanta>(
    []<std::size_t Q>() { return &AccumulateBlock1UnrolledAvx2<Q>; });

AccumulateBlock1Fn AccumulateBlock1For(std::size_t width) {
  return UnrolledFor(kUnrolled1, width, 4, &AccumulateBlock1Avx2);
}

// One weight, many values: eight cells a step (two independent vectors), then four, and the rest
// as the portable loop does them.
void AccumulateScaled1Avx2(double* p, const double* v, std::size_t count, double w) {
  const __m256d w4 = _mm256_set1_pd(w);
  const auto cells4 = [&](std::size_t k) {
    return _mm256_add_pd(_mm256_loadu_pd(p + k), _mm256_mul_pd(w4, _mm256_loadu_pd(v + k)));
  };
  std::size_t k = 0;
  for (; k + 8 <= count; k += 8) {
    const __m256d a = cells4(k);
    const __m256d b = cells4(k + 4);
    _mm256_storeu_pd(p + k, a);
    _mm256_storeu_pd(p + k + 4, b);
  }
  if (k + 4 <= count) {
    _mm256_storeu_pd(p + k, cells4(k));
    k += 4;
  }
  AccumulateScaled1(p + k, v + k, count - k, w);
}

}  // namespace

const FloatKernels* FloatKernelsAvx2() {
  static constexpr FloatKernels kTable{"avx2",
                                       &AccumulateBlockAvx2,
                                       &ConvertPixelsAvx2,
                                       &AccumulateBlockFor,
                                       &AccumulateBlock1Avx2,
                                       &ConvertGreyAvx2,
                                       &AccumulateBlock1For,
                                       &AccumulateScaled1Avx2,
                                       &AccumulateRunAvx2,
                                       SIZE_MAX};
  return &kTable;
}

}  // namespace VantorLibCpp::detail
