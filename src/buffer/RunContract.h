// What a run length means to both buffers' AddPixels: negative is an error, 0 paints nothing,
// 1 .. table length takes the run's stamp, anything longer is painted footprint by footprint.
#pragma once

#include "support/Errors.h"

#include <cstddef>
#include <cstdint>

namespace Vantor::detail {

enum class RunPath { Nothing, Stamp, Footprints };

// std::out_of_range for a negative n, naming `operation` and n.
inline RunPath ChooseRunPath(const char* operation, std::int32_t n, std::size_t tableLength) {
  if (n < 0) ThrowOutOfRange(operation, ": run length ", n, " is negative");
  if (n == 0) return RunPath::Nothing;
  return static_cast<std::size_t>(n) <= tableLength ? RunPath::Stamp : RunPath::Footprints;
}

}  // namespace Vantor::detail
