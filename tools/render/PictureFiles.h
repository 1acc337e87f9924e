// Reading the source picture.
#pragma once

#include "render/Picture.h"

#include <cstdint>
#include <string>

namespace render {

// A PNG (8 or 16 bits a sample, any colour type; transparent areas composited over `background`),
// or a JPEG where the tool was built with libjpeg. Recognised by content, not by name. Only a
// regular file is read, its header first: a picture of more than `pixelBudget` pixels is refused
// before anything is allocated for it, and the rest is read a row at a time. Throws UsageError
// naming the file and the problem; a damaged JPEG (libjpeg's warnings) and a CMYK one are refused.
Picture ReadPicture(const std::string& path, std::uint64_t pixelBudget, const Colour& background);

bool JpegSupported();

}  // namespace render
