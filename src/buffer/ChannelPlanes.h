// Accumulator planes in one allocation, tracked in bands of cells: three for colour, one for grey.
//
// Separately allocated planes of the same size land at the same address modulo 4096 and alias one
// another in the cache when a kernel walks them in step. One block with the planes staggered by
// about a kilobyte avoids that; each plane starts 64-byte aligned. A block of 2 MiB or more is
// allocated in whole 2 MiB pages and, on Linux, advised to be backed by transparent huge pages:
// far fewer page faults on first touch and TLB misses while painting.
//
// The planes are zeroed lazily. Each band of kBandCells consecutive cells (the same cells in every
// plane) carries two flags: `kZeroPending`, the band is logically zero but its memory has
// not been zeroed yet, and `kImageStale`, the band has changed since the image last showed it.
// Clearing only sets flags, at a cost in bands, not cells; painting zeroes a band just before its
// first write (PrepareForPaint); conversion visits only the bands the image does not show yet, and
// writes zero pixels for a logically-zero band without reading it. No cell is ever read before it
// has been written.
#pragma once

#include "buffer/LinearClip.h"
#include "support/CheckedMath.h"
#include "support/Errors.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace Vantor::detail {

inline constexpr std::size_t kHugePageBytes = std::size_t{1} << 21;

// The alignment of a block of `bytes`: whole huge pages from their size on, else a cache line.
constexpr std::size_t BlockAlignment(std::uint64_t bytes) {
  return bytes >= kHugePageBytes ? kHugePageBytes : 64;
}

// What a block of `bytes` takes: rounded up to its alignment.
constexpr std::uint64_t BlockBytes(std::uint64_t bytes) {
  const std::uint64_t alignment = BlockAlignment(bytes);
  return (bytes + alignment - 1) / alignment * alignment;
}

struct AlignedDelete {
  std::size_t alignment = 64;
  void operator()(void* p) const noexcept { ::operator delete (p, std::align_val_t{alignment}); }
};

// A block of `bytes`, aligned as BlockAlignment says; std::bad_alloc when there is no memory, or
// when the block is larger than this target holds (its size is never narrowed into size_t).
inline void* AllocateBlock(std::uint64_t bytes) {
  const std::size_t alignment = BlockAlignment(bytes);
  const std::uint64_t blockBytes = BlockBytes(bytes);
  if (blockBytes > kLargestObjectHere) {
    ThrowSizeLimit("accumulator planes: ", blockBytes, " bytes are more than this target holds");
  }
  const auto size = static_cast<std::size_t>(blockBytes);
  void* const block = ::operator new (size, std::align_val_t{alignment});
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (alignment == kHugePageBytes) static_cast<void>(::madvise(block, size, MADV_HUGEPAGE));
#endif
  return block;
}

template <class T>
class ChannelPlanes {
 public:
  static constexpr std::size_t kColourPlanes = 3;
  // 4096 cells a band, the size a prototype measured best on the standard workloads: small enough
  // that a zeroed band stays in the cache until it is painted and that a live view converts little
  // more than a line touched, large enough that a paint call touches one or two.
  static constexpr unsigned kBandShift = 12;
  static constexpr std::size_t kBandCells = std::size_t{1} << kBandShift;

  // Bytes one object of `pixelCount` pixels in `planes` planes allocates, with 16 a band: its
  // flags, and room for what a renderer keeps per band beside them (the fixed-point accumulator
  // bounds). Saturates instead of overflowing.
  static constexpr std::uint64_t BytesFor(std::uint64_t pixelCount,
                                          std::uint64_t planes = kColourPlanes) {
    if (pixelCount > (std::uint64_t{1} << 48)) return ~std::uint64_t{0};  // far past any limit
    return BlockBytes(planes * PlaneStride(pixelCount) * sizeof(T)) +
           (pixelCount + kBandCells - 1) / kBandCells * 16;
  }

  // Every band starts logically zero, and the image (a new bitmap, all zero bytes) already shows
  // that, so nothing is marked for conversion.
  explicit ChannelPlanes(std::size_t pixelCount, std::size_t planes = kColourPlanes)
      : pixelCount_(pixelCount),
        planes_(planes),
        stride_(static_cast<std::size_t>(PlaneStride(pixelCount))),
        block_(static_cast<T*>(AllocateBlock(BlockBytesFor(pixelCount, planes))),
               AlignedDelete{BlockAlignment(BlockBytesFor(pixelCount, planes))}),
        bands_((pixelCount + kBandCells - 1) / kBandCells, kZeroPending) {}

  T* Plane(std::size_t channel) { return block_.get() + channel * stride_; }
  const T* Plane(std::size_t channel) const { return block_.get() + channel * stride_; }
  std::size_t PlaneCount() const { return planes_; }
  std::size_t PixelCount() const { return pixelCount_; }

  // Every accumulator becomes 0; a band the image already shows as zero stays shown.
  void Clear() {
    for (std::uint8_t& band : bands_) {
      band = band == kZeroPending ? kZeroPending : std::uint8_t{kZeroPending | kImageStale};
    }
  }

  // Readies the cells in `span` (non-empty, inside the planes) to be painted: zeroes the bands
  // still pending, and marks them all as changed. Calls perBand(band) for each of its bands in the
  // same pass, for what a renderer keeps per band.
  template <class PerBand>
  void PrepareForPaint(IndexSpan span, PerBand&& perBand) {
    const auto last = static_cast<std::size_t>(span.last - 1) >> kBandShift;
    for (auto band = static_cast<std::size_t>(span.first) >> kBandShift; band <= last; ++band) {
      if (bands_[band] & kZeroPending) ZeroBand(band);
      bands_[band] = kImageStale;
      perBand(band);
    }
  }

  // Visits cells first .. last - 1 (inside the planes) as runs alike, visit(first, count, zero):
  // all zero when `zero` (their memory is then not to be read). Flags stay as they are.
  template <class Visit>
  void ForEachRun(std::size_t first, std::size_t last, Visit&& visit) const {
    while (first < last) {
      const std::size_t band = first >> kBandShift;
      const bool zero = (bands_[band] & kZeroPending) != 0;
      std::size_t end = std::min(last, (band + 1) << kBandShift);
      while (end < last && ((bands_[end >> kBandShift] & kZeroPending) != 0) == zero) {
        end = std::min(last, end + kBandCells);
      }
      visit(first, end - first, zero);
      first = end;
    }
  }

  // Drops the first `cells` cells of every plane and moves the rest to the front; the cells that
  // enter at the end are zero. A band's flags after the move cover every cell it now holds: it is
  // marked changed when any band its cells came from was, and stays pending (its memory untouched)
  // when all of them were. The image is to move the same way, its entering pixels zero, so
  // entering cells are not marked changed. Costs the move of the cells of bands that hold memory.
  void Shift(std::size_t cells) {
    if (cells == 0) return;
    if (cells >= pixelCount_) {
      std::fill(bands_.begin(), bands_.end(), kZeroPending);
      return;
    }
    // New band `band` holds old cells band * kBandCells + cells onwards, from one or two old bands
    // at or after it: rewriting the bands in increasing order reads each old band before it is
    // overwritten.
    for (std::size_t band = 0; band < bands_.size(); ++band) {
      const std::size_t first = band << kBandShift;
      const std::size_t last = std::min(pixelCount_, first + kBandCells);
      std::uint8_t stale = 0;
      bool pending = true;
      if (first + cells < pixelCount_) {
        const std::size_t oldLast = std::min(pixelCount_, last + cells) - 1;
        for (std::size_t old = (first + cells) >> kBandShift; old <= oldLast >> kBandShift; ++old) {
          stale = static_cast<std::uint8_t>(stale | (bands_[old] & kImageStale));
          pending = pending && (bands_[old] & kZeroPending) != 0;
        }
      }
      if (!pending) {
        // Piece by piece: moved from an old band with memory, zeroed from a pending one or past
        // the end.
        for (std::size_t at = first; at < last;) {
          const std::size_t from = at + cells;
          const std::size_t old = from >> kBandShift;
          const bool zero = from >= pixelCount_ || (bands_[old] & kZeroPending) != 0;
          const std::size_t end =
              from >= pixelCount_
                  ? last
                  : std::min({last, ((old + 1) << kBandShift) - cells, pixelCount_ - cells});
          for (std::size_t c = 0; c < planes_; ++c) {
            T* const plane = Plane(c);
            if (zero) {
              std::memset(plane + at, 0, (end - at) * sizeof(T));
            } else {
              std::memmove(plane + at, plane + from, (end - at) * sizeof(T));
            }
          }
          at = end;
        }
      }
      bands_[band] = static_cast<std::uint8_t>(stale | (pending ? kZeroPending : 0));
    }
  }

  // The end of the last band with memory (painted, or zeroed to be painted); 0 when none has.
  // Every cell from it on is zero and its memory unused.
  std::size_t WrittenEnd() const {
    for (std::size_t band = bands_.size(); band > 0; --band) {
      if ((bands_[band - 1] & kZeroPending) == 0) return std::min(pixelCount_, band << kBandShift);
    }
    return 0;
  }

  // Visits the bands the image does not show (every band when `everything`), joined into runs of
  // bands alike, as visit(first, count, zero): cells first .. first + count - 1 are to be written
  // to the image, and are all zero when `zero` (their memory is then not to be read). Afterwards
  // the image is taken to show every band.
  template <class Visit>
  void TakeChanges(bool everything, Visit&& visit) {
    const std::size_t count = bands_.size();
    const auto wanted = [&](std::size_t band) {
      return everything || (bands_[band] & kImageStale) != 0;
    };
    for (std::size_t band = 0; band < count;) {
      if (!wanted(band)) {
        ++band;
        continue;
      }
      const std::uint8_t zero = bands_[band] & kZeroPending;
      std::size_t end = band + 1;
      while (end < count && wanted(end) && (bands_[end] & kZeroPending) == zero) ++end;
      const std::size_t first = band << kBandShift;
      visit(first, std::min(end << kBandShift, pixelCount_) - first, zero != 0);
      for (; band < end; ++band) bands_[band] &= static_cast<std::uint8_t>(~kImageStale);
    }
  }

 private:
  static constexpr std::uint8_t kZeroPending = 1;
  static constexpr std::uint8_t kImageStale = 2;

  // Elements from one plane's start to the next: the plane rounded up to 4 KiB, plus 1088 bytes
  // (a kilobyte and one cache line), so consecutive planes differ by that much modulo 4096. In 64
  // bits: on a 32-bit target a plane's bytes can pass size_t.
  static constexpr std::uint64_t PlaneStride(std::uint64_t pixelCount) {
    const std::uint64_t bytes = (pixelCount * sizeof(T) + 4095) / 4096 * 4096 + 1088;
    return bytes / sizeof(T);
  }

  // The planes' bytes, checked by AllocateBlock before the stride is used (a stride that fits
  // size_t belongs to planes that do).
  static constexpr std::uint64_t BlockBytesFor(std::uint64_t pixelCount, std::uint64_t planes) {
    return planes * PlaneStride(pixelCount) * sizeof(T);
  }

  // One byte fill a plane (all-zero bytes are 0 and 0.0). A software write-prefetch of the next
  // bands was measured here and left out: it made whole frames no faster, W2 slower.
  [[gnu::noinline]] void ZeroBand(std::size_t band) {
    const std::size_t first = band << kBandShift;
    const std::size_t cells = std::min(kBandCells, pixelCount_ - first);
    for (std::size_t c = 0; c < planes_; ++c) std::memset(Plane(c) + first, 0, cells * sizeof(T));
  }

  std::size_t pixelCount_;
  std::size_t planes_;
  std::size_t stride_;
  std::unique_ptr<T, AlignedDelete> block_;
  std::vector<std::uint8_t> bands_;
};

}  // namespace Vantor::detail
