// What a run length means to both buffers' AddPixels: negative is an error, 0 paints nothing,
// 1 .. table length takes the run's stamp, anything longer is painted footprint by footprint from
// a bounded scratch.
#pragma once

#include "support/Errors.h"

#include <cstddef>
#include <cstdint>

namespace Vantor::detail {

enum class RunPath { Nothing, Stamp, Footprints };

// The most a run painted footprint by footprint allocates as scratch (a padded or scaled copy of
// the aperture, or of a piece of it), whatever the aperture's extent: it is kept with the buffer
// and counted against the size limit when the buffer is built.
inline constexpr std::uint64_t kRunScratchBytes = std::uint64_t{1} << 20;

// std::out_of_range for a negative n, naming `operation` and n.
inline RunPath ChooseRunPath(const char* operation, std::int32_t n, std::size_t tableLength) {
  if (n < 0) ThrowOutOfRange(operation, ": run length ", n, " is negative");
  if (n == 0) return RunPath::Nothing;
  return static_cast<std::size_t>(n) <= tableLength ? RunPath::Stamp : RunPath::Footprints;
}

}  // namespace Vantor::detail
