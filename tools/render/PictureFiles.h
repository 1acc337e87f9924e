// Reading the source picture and writing the results.
#pragma once

#include "render/Picture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace render {

// A PNG, or a JPEG where the tool was built with libjpeg. Recognised by content, not by name.
// Throws UsageError naming the file and the problem.
Picture ReadPicture(const std::string& path);

bool JpegSupported();

// Writes 8-bit RGB rows (3 bytes a pixel) as a PNG: to a temporary name in the same folder, then
// renamed over `path`, so no half-written file is ever left under the final name.
void WritePngAtomically(const std::string& path, std::int32_t width, std::int32_t height,
                        const std::vector<std::uint8_t>& rgb);

}  // namespace render
