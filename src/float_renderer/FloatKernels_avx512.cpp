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

#include <array>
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
constexpr auto kUnrolled = []<std::size_t... Q>(std::index_sequence<Q...>) {
  return std::array<AccumulateBlockFn, sizeof...(Q)>{&AccumulateBlockUnrolled<Q + 1>...};
}
(std::make_index_sequence<kUnrolledQuanta>{});

AccumulateBlockFn AccumulateBlockFor(std::size_t width) {
  const std::size_t quanta = width / 4;
  return width % 4 == 0 && quanta - 1 < kUnrolledQuanta ? kUnrolled[quanta - 1]
                                                        : &AccumulateBlockAvx512;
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

constexpr auto kUnrolled1 = []<std::size_t... Q>(std::index_sequence<Q...>) {
  return std::array<AccumulateBlock1Fn, sizeof...(Q)>{&AccumulateBlock1Unrolled<Q + 1>...};
}
(std::make_index_sequence<kUnrolledQuanta>{});

AccumulateBlock1Fn AccumulateBlock1For(std::size_t width) {
  const std::size_t quanta = width / 4;
  return width % 4 == 0 && quanta - 1 < kUnrolledQuanta ? kUnrolled1[quanta - 1]
                                                        : &AccumulateBlock1Avx512;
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
                                       &AccumulateScaled1Avx512};
  return &kTable;
}

}  // namespace VantorLibCpp::detail
