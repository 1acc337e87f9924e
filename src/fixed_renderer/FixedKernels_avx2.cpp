// The AVX2 kernels. Only called after the processor has been checked for AVX2.
//
// Plain accumulation: eight cells at a time (VPMULLD, VPADDD), then four, then one. These calls
// are proven free of overflow, so the 32-bit products and sums are exact, as in the portable code.
// The saturating path, taken only where the proof fails, stays the portable source compiled with
// AVX2. Conversion: VPSRAD by 8, then saturating packs and one shuffle.
#include "fixed_renderer/FixedKernels.h"
#include "fixed_renderer/FixedKernelsImpl.h"

#if !defined(__AVX2__)
#error "the avx2 kernels are built with the avx2 set's flags only (src/CMakeLists.txt)"
#endif
#include <immintrin.h>

#include "buffer/UnrolledLoops.h"

#include <array>
#include <utility>

namespace VantorLibCppInt::detail {

namespace {

void AccumulateBlockPlainAvx2(std::int32_t* r, std::int32_t* g, std::int32_t* b,
                              std::ptrdiff_t pitch, const std::int32_t* w, std::size_t width,
                              std::size_t rows, std::int32_t iR, std::int32_t iG, std::int32_t iB) {
  const __m256i r8 = _mm256_set1_epi32(iR), g8 = _mm256_set1_epi32(iG), b8 = _mm256_set1_epi32(iB);
  const __m128i r4 = _mm_set1_epi32(iR), g4 = _mm_set1_epi32(iG), b4 = _mm_set1_epi32(iB);
  for (std::size_t y = 0; y < rows; ++y, w += width) {
    const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(y) * pitch;
    std::int32_t* const rr = r + o;
    std::int32_t* const gg = g + o;
    std::int32_t* const bb = b + o;
    std::size_t i = 0;
    for (; i + 8 <= width; i += 8) {
      const __m256i wv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i));
      auto* const pr = reinterpret_cast<__m256i*>(rr + i);
      auto* const pg = reinterpret_cast<__m256i*>(gg + i);
      auto* const pb = reinterpret_cast<__m256i*>(bb + i);
      _mm256_storeu_si256(pr, _mm256_add_epi32(_mm256_loadu_si256(pr), _mm256_mullo_epi32(wv, r8)));
      _mm256_storeu_si256(pg, _mm256_add_epi32(_mm256_loadu_si256(pg), _mm256_mullo_epi32(wv, g8)));
      _mm256_storeu_si256(pb, _mm256_add_epi32(_mm256_loadu_si256(pb), _mm256_mullo_epi32(wv, b8)));
    }
    if (i + 4 <= width) {
      const __m128i wv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i));
      auto* const pr = reinterpret_cast<__m128i*>(rr + i);
      auto* const pg = reinterpret_cast<__m128i*>(gg + i);
      auto* const pb = reinterpret_cast<__m128i*>(bb + i);
      _mm_storeu_si128(pr, _mm_add_epi32(_mm_loadu_si128(pr), _mm_mullo_epi32(wv, r4)));
      _mm_storeu_si128(pg, _mm_add_epi32(_mm_loadu_si128(pg), _mm_mullo_epi32(wv, g4)));
      _mm_storeu_si128(pb, _mm_add_epi32(_mm_loadu_si128(pb), _mm_mullo_epi32(wv, b4)));
      i += 4;
    }
    for (; i < width; ++i) {
      rr[i] += w[i] * iR;
      gg[i] += w[i] * iG;
      bb[i] += w[i] * iB;
    }
  }
}

// Rows of exactly 8 x Quanta cells (a stamp's padded rows): one vector after another, unrolled.
template <std::size_t Quanta>
void AccumulateBlockUnrolledAvx2(std::int32_t* r, std::int32_t* g, std::int32_t* b,
                                 std::ptrdiff_t pitch, const std::int32_t* w, std::size_t,
                                 std::size_t rows, std::int32_t iR, std::int32_t iG,
                                 std::int32_t iB) {
  const __m256i r8 = _mm256_set1_epi32(iR), g8 = _mm256_set1_epi32(iG), b8 = _mm256_set1_epi32(iB);
  for (std::size_t y = 0; y < rows; ++y, w += 8 * Quanta) {
    const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(y) * pitch;
    [&]<std::size_t... K>(std::index_sequence<K...>) {
      const auto cells = [&](std::size_t i) {
        const __m256i wv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i));
        auto* const pr = reinterpret_cast<__m256i*>(r + o + i);
        auto* const pg = reinterpret_cast<__m256i*>(g + o + i);
        auto* const pb = reinterpret_cast<__m256i*>(b + o + i);
        _mm256_storeu_si256(pr,
                            _mm256_add_epi32(_mm256_loadu_si256(pr), _mm256_mullo_epi32(wv, r8)));
        _mm256_storeu_si256(pg,
                            _mm256_add_epi32(_mm256_loadu_si256(pg), _mm256_mullo_epi32(wv, g8)));
        _mm256_storeu_si256(pb,
                            _mm256_add_epi32(_mm256_loadu_si256(pb), _mm256_mullo_epi32(wv, b8)));
      };
      (cells(8 * K), ...);
    }
    (std::make_index_sequence<Quanta>{});
  }
}

// Unrolled loops for rows of 8 to 64 cells in whole quanta.
constexpr std::size_t kUnrolledQuanta = 8;
constexpr auto kUnrolled = UnrolledTable<AccumulateBlockFn, kUnrolledQuanta>(
    []<std::size_t Q>() { return &AccumulateBlockUnrolledAvx2<Q>; });

AccumulateBlockFn AccumulateBlockPlainFor(std::size_t width) {
  return UnrolledFor(kUnrolled, width, 8, &AccumulateBlockPlainAvx2);
}

// One plane, plain: sixteen cells a step (two independent vectors), then eight, four and one.
void AccumulateBlockPlain1Avx2(std::int32_t* p, std::ptrdiff_t pitch, const std::int32_t* w,
                               std::size_t width, std::size_t rows, std::int32_t v) {
  const __m256i v8 = _mm256_set1_epi32(v);
  const __m128i v4 = _mm_set1_epi32(v);
  const auto cells8 = [&](std::int32_t* row, const std::int32_t* weights) {
    auto* const at = reinterpret_cast<__m256i*>(row);
    const __m256i wv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights));
    return _mm256_add_epi32(_mm256_loadu_si256(at), _mm256_mullo_epi32(wv, v8));
  };
  for (std::size_t y = 0; y < rows; ++y, w += width) {
    std::int32_t* const row = p + static_cast<std::ptrdiff_t>(y) * pitch;
    std::size_t i = 0;
    for (; i + 16 <= width; i += 16) {
      const __m256i a = cells8(row + i, w + i);
      const __m256i b = cells8(row + i + 8, w + i + 8);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i), a);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i + 8), b);
    }
    if (i + 8 <= width) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i), cells8(row + i, w + i));
      i += 8;
    }
    if (i + 4 <= width) {
      auto* const at = reinterpret_cast<__m128i*>(row + i);
      const __m128i wv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i));
      _mm_storeu_si128(at, _mm_add_epi32(_mm_loadu_si128(at), _mm_mullo_epi32(wv, v4)));
      i += 4;
    }
    for (; i < width; ++i) row[i] += w[i] * v;
  }
}

// One byte a cell, thirty-two cells a step: VPSRAD by 8, PACKSSDW and PACKUSWB (LimCC's clamp, as
// for colour), which leave the four groups of eight interleaved by 128-bit lane; one dword
// permutation puts them in order.
void ConvertGreyAvx2(std::uint8_t* dst, const std::int32_t* p, std::size_t count) {
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const auto load = [](const std::int32_t* q) {
    return _mm256_srai_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)), 8);
  };
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i ab = _mm256_packs_epi32(load(p + i), load(p + i + 8));
    const __m256i cd = _mm256_packs_epi32(load(p + i + 16), load(p + i + 24));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(ab, cd), order);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), bytes);
  }
  ConvertGrey(dst + i, p + i, count - i);
}

// Eight pixels at a time. After the arithmetic shift by 8, PACKSSDW saturates to 16 bits and
// PACKUSWB to 0..255, which together are exactly LimCC's clamp. Both work within each 128-bit
// lane, so lane 0 holds the bytes of pixels 0..3 as b b b b g g g g r r r r r r r r and lane 1
// those of pixels 4..7; one byte shuffle puts each lane in pixel order, zeroing every fourth byte,
// which then takes the value that was there.
void ConvertPixelsAvx2(std::uint8_t* dst, const std::int32_t* r, const std::int32_t* g,
                       const std::int32_t* b, std::size_t count) {
  const __m256i keep = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i order = _mm256_setr_epi8(0, 4, 8, -1, 1, 5, 9, -1, 2, 6, 10, -1, 3, 7, 11, -1,  //
                                         0, 4, 8, -1, 1, 5, 9, -1, 2, 6, 10, -1, 3, 7, 11, -1);
  const auto load = [](const std::int32_t* p) {
    return _mm256_srai_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), 8);
  };
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i rr = load(r + i);
    const __m256i bg = _mm256_packs_epi32(load(b + i), load(g + i));
    const __m256i bytes = _mm256_packus_epi16(bg, _mm256_packs_epi32(rr, rr));
    auto* const out = reinterpret_cast<__m256i*>(dst + 4 * i);
    const __m256i px = _mm256_shuffle_epi8(bytes, order);
    _mm256_storeu_si256(out, _mm256_or_si256(px, _mm256_and_si256(_mm256_loadu_si256(out), keep)));
  }
  ConvertPixels(dst + 4 * i, r + i, g + i, b + i, count - i);
}

// One plane, plain, rows of exactly 8 x Quanta cells: one vector after another, unrolled.
template <std::size_t Quanta>
void AccumulateBlockPlain1UnrolledAvx2(std::int32_t* p, std::ptrdiff_t pitch, const std::int32_t* w,
                                       std::size_t, std::size_t rows, std::int32_t v) {
  const __m256i v8 = _mm256_set1_epi32(v);
  for (std::size_t y = 0; y < rows; ++y, w += 8 * Quanta) {
    std::int32_t* const row = p + static_cast<std::ptrdiff_t>(y) * pitch;
    [&]<std::size_t... K>(std::index_sequence<K...>) {
      const auto cells = [&](std::size_t i) {
        auto* const at = reinterpret_cast<__m256i*>(row + i);
        const __m256i wv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i));
        _mm256_storeu_si256(at,
                            _mm256_add_epi32(_mm256_loadu_si256(at), _mm256_mullo_epi32(wv, v8)));
      };
      (cells(8 * K), ...);
    }
    (std::make_index_sequence<Quanta>{});
  }
}

constexpr auto kUnrolledPlain1 = UnrolledTable<AccumulateBlock1Fn, kUnrolledQuanta>(
    []<std::size_t Q>() { return &AccumulateBlockPlain1UnrolledAvx2<Q>; });

AccumulateBlock1Fn AccumulateBlockPlain1For(std::size_t width) {
  return UnrolledFor(kUnrolledPlain1, width, 8, &AccumulateBlockPlain1Avx2);
}

// A plain long run, a row at a time, as the avx512 kernel does: pairs of vectors of eight cells in
// registers while the weights go by from the highest to the lowest; a lane takes the product where
// its footprint exists and 0 elsewhere, or every lane of a pair all of whose cells every footprint
// covers. The last cells of a row, fewer than eight, are summed one by one.
template <std::size_t U>
inline void RunGroupAvx2(std::int32_t* r, std::int32_t* g, std::int32_t* b, const std::int32_t* w,
                         std::size_t apW, std::size_t n, std::size_t x0, __m256i R8, __m256i G8,
                         __m256i B8) {
  __m256i ar[U], ag[U], ab[U];
  const auto at = [&](std::int32_t* p, std::size_t u) {
    return reinterpret_cast<__m256i*>(p + x0 + 8 * u);
  };
  for (std::size_t u = 0; u < U; ++u) {
    ar[u] = _mm256_loadu_si256(at(r, u));
    ag[u] = _mm256_loadu_si256(at(g, u));
    ab[u] = _mm256_loadu_si256(at(b, u));
  }
  const std::size_t jHigh = x0 + 8 * U - 1 < apW ? x0 + 8 * U - 1 : apW - 1;
  const std::size_t jLow = x0 >= n ? x0 - (n - 1) : 0;
  if (x0 >= jHigh && x0 + 8 * U - 1 - jLow < n) {
    for (std::size_t j = jHigh + 1; j-- > jLow;) {
      const __m256i wv = _mm256_set1_epi32(w[j]);
      const __m256i pr = _mm256_mullo_epi32(wv, R8), pg = _mm256_mullo_epi32(wv, G8),
                    pb = _mm256_mullo_epi32(wv, B8);
      for (std::size_t u = 0; u < U; ++u) {
        ar[u] = _mm256_add_epi32(ar[u], pr);
        ag[u] = _mm256_add_epi32(ag[u], pg);
        ab[u] = _mm256_add_epi32(ab[u], pb);
      }
    }
  } else {
    // Per lane the footprint k = x - j, its sign bit flipped so that the signed comparison with n
    // (flipped alike) is the unsigned one: 0 <= k < n.
    const __m256i flip = _mm256_set1_epi32(static_cast<int>(0x80000000u));
    const __m256i count = _mm256_xor_si256(_mm256_set1_epi32(static_cast<int>(n)), flip);
    const __m256i one = _mm256_set1_epi32(1);
    __m256i k[U];
    for (std::size_t u = 0; u < U; ++u) {
      const auto first = static_cast<int>(static_cast<std::uint32_t>(x0 + 8 * u - jHigh));
      k[u] = _mm256_xor_si256(
          _mm256_add_epi32(_mm256_set1_epi32(first), _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0)),
          flip);
    }
    for (std::size_t j = jHigh + 1; j-- > jLow;) {
      const __m256i wv = _mm256_set1_epi32(w[j]);
      const __m256i pr = _mm256_mullo_epi32(wv, R8), pg = _mm256_mullo_epi32(wv, G8),
                    pb = _mm256_mullo_epi32(wv, B8);
      for (std::size_t u = 0; u < U; ++u) {
        const __m256i m = _mm256_cmpgt_epi32(count, k[u]);
        ar[u] = _mm256_add_epi32(ar[u], _mm256_and_si256(m, pr));
        ag[u] = _mm256_add_epi32(ag[u], _mm256_and_si256(m, pg));
        ab[u] = _mm256_add_epi32(ab[u], _mm256_and_si256(m, pb));
        k[u] = _mm256_add_epi32(k[u], one);
      }
    }
  }
  for (std::size_t u = 0; u < U; ++u) {
    _mm256_storeu_si256(at(r, u), ar[u]);
    _mm256_storeu_si256(at(g, u), ag[u]);
    _mm256_storeu_si256(at(b, u), ab[u]);
  }
}

void AccumulateRunPlainAvx2(std::int32_t* r, std::int32_t* g, std::int32_t* b, std::ptrdiff_t pitch,
                            const std::int32_t* w, std::size_t apW, std::size_t rows, std::size_t n,
                            std::int32_t iR, std::int32_t iG, std::int32_t iB) {
  const __m256i R8 = _mm256_set1_epi32(iR), G8 = _mm256_set1_epi32(iG), B8 = _mm256_set1_epi32(iB);
  const std::size_t width = apW + n - 1;
  for (std::size_t y = 0; y < rows; ++y, w += apW) {
    const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(y) * pitch;
    std::int32_t* const rr = r + o;
    std::int32_t* const gg = g + o;
    std::int32_t* const bb = b + o;
    std::size_t x0 = 0;
    for (; x0 + 16 <= width; x0 += 16) RunGroupAvx2<2>(rr, gg, bb, w, apW, n, x0, R8, G8, B8);
    if (x0 + 8 <= width) {
      RunGroupAvx2<1>(rr, gg, bb, w, apW, n, x0, R8, G8, B8);
      x0 += 8;
    }
    AccumulateRunCells<false>(rr, gg, bb, w, apW, n, x0, width, iR, iG, iB);
  }
}

}  // namespace

const FixedKernels* FixedKernelsAvx2() {
  static constexpr FixedKernels kTable{
      "avx2", &AccumulateBlockPlainAvx2, &AccumulateBlockSaturating, &ConvertPixelsAvx2,
      &AccumulateBlockPlainFor,
      // one plane: the saturating loop is the portable one, compiled with AVX2
      &AccumulateBlockPlain1Avx2, &AccumulateBlockSaturating1, &ConvertGreyAvx2,
      &AccumulateBlockPlain1For,
      // long runs: the saturating loop is the portable one, compiled with AVX2
      &AccumulateRunPlainAvx2, &AccumulateRunSaturating,
      // a grey line's footprint rows: the portable loops, compiled with AVX2
      &AccumulateScaledPlain1, &AccumulateScaledSaturating1, &AccumulateLinePlain1,
      &AccumulateLineSaturating1};
  return &kTable;
}

}  // namespace VantorLibCppInt::detail
