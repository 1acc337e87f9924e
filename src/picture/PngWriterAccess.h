// The internal tests' way into a PngWriter: a row limit far below the format's, so that the
// refusal of a row past it is shown without writing 2^31 rows.
#pragma once

#include <VantorLibCpp/picture/PngWriter.h>

#include <cstdint>

namespace VantorLib::detail {

struct PngWriterAccess {
  static void LowerRowLimit(PngWriter& writer, std::int64_t maxRows);
};

}  // namespace VantorLib::detail
