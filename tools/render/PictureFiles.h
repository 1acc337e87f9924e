// Reading the source picture.
#pragma once

#include "render/Budget.h"
#include "render/Picture.h"

#include <cstdint>
#include <string>

namespace render {

// A PNG (8 or 16 bits a sample, any colour type; transparent areas composited over `background`),
// or a JPEG where the tool was built with libjpeg. Recognised by content, not by name. Only a
// regular file is read, its header first: a picture of more than `pixelBudget` pixels, or one
// whose decoding needs more memory than `memory` has left (the picture itself, and what the
// decoder keeps of it), is refused before anything is allocated for it; the rest is read a row at
// a time, and the picture's memory is touched only as its rows arrive. A PNG's ancillary chunks
// other than transparency are skipped without being inflated; a JPEG of more than kMaxJpegScans
// scans is refused. Throws UsageError naming the file and the problem; a damaged JPEG (libjpeg's
// warnings) and a CMYK one are refused.
Picture ReadPicture(const std::string& path, std::uint64_t pixelBudget, const Colour& background,
                    MemoryBudget& memory);

// More scans than any encoder writes (a progressive JPEG has about ten): each scan costs a pass
// over the whole picture, so a few kilobytes of tiny scans would otherwise cost minutes.
inline constexpr int kMaxJpegScans = 1000;

bool JpegSupported();

}  // namespace render
