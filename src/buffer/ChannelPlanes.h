// Three colour accumulators in one allocation.
//
// Three separately allocated planes of the same size land at the same address modulo 4096 and
// alias one another in the cache when a kernel walks them in step. One block with the planes
// staggered by about a kilobyte avoids that; each plane starts 64-byte aligned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace Vantor::detail {

struct AlignedDelete {
  void operator()(void* p) const noexcept { ::operator delete (p, std::align_val_t{64}); }
};

template <class T>
class ChannelPlanes {
 public:
  static constexpr std::size_t kPlanes = 3;

  // Bytes one object of `pixelCount` pixels allocates.
  static constexpr std::uint64_t BytesFor(std::uint64_t pixelCount) {
    return kPlanes * PlaneStride(static_cast<std::size_t>(pixelCount)) * sizeof(T);
  }

  explicit ChannelPlanes(std::size_t pixelCount)
      : pixelCount_(pixelCount),
        stride_(PlaneStride(pixelCount)),
        block_(
            static_cast<T*>(::operator new (kPlanes* stride_ * sizeof(T), std::align_val_t{64}))) {
    Clear();
  }

  T* Plane(std::size_t channel) { return block_.get() + channel * stride_; }
  const T* Plane(std::size_t channel) const { return block_.get() + channel * stride_; }

  // One byte fill a plane (all-zero bytes are 0 and 0.0).
  void Clear() {
    for (std::size_t c = 0; c < kPlanes; ++c) std::memset(Plane(c), 0, pixelCount_ * sizeof(T));
  }

 private:
  // Elements from one plane's start to the next: the plane rounded up to 4 KiB, plus 1088 bytes
  // (a kilobyte and one cache line), so consecutive planes differ by that much modulo 4096.
  static constexpr std::size_t PlaneStride(std::size_t pixelCount) {
    const std::size_t bytes = (pixelCount * sizeof(T) + 4095) / 4096 * 4096 + 1088;
    return bytes / sizeof(T);
  }

  std::size_t pixelCount_;
  std::size_t stride_;
  std::unique_ptr<T, AlignedDelete> block_;
};

}  // namespace Vantor::detail
