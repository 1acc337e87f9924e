// The run's memory budget: every large buffer is counted against it before it is built.
#pragma once

#include "render/Picture.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace render {

class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t mebibytes) : limit_(static_cast<double>(mebibytes) * kMiB) {}

  // Counts `bytes` (a double, so that no product of extents can overflow) for `what`. UsageError
  // naming it, its size and the budget when the run's total would pass the budget; nothing is
  // counted then.
  void Claim(const std::string& what, double bytes) {
    if (!(used_ + bytes <= limit_)) {
      throw UsageError(what + " needs " + MiB(bytes) + " MiB, which with the rest of the run (" +
                       MiB(used_) + " MiB) passes the memory budget of " + MiB(limit_) +
                       " MiB (raise it with --max-memory)");
    }
    used_ += bytes;
  }

  // What is left, in bytes.
  double Left() const { return limit_ - used_; }

 private:
  static constexpr double kMiB = 1024.0 * 1024.0;
  static std::string MiB(double bytes) {
    const double m = std::ceil(bytes / kMiB);
    return m < 1e15 ? std::to_string(static_cast<std::uint64_t>(m)) : std::string("over 10^15");
  }
  double limit_;
  double used_ = 0;
};

}  // namespace render
