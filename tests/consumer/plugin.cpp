// A plug-in: a shared object that links the library (the static one must be position-independent
// for this to link) and shows nothing of it.
#include <VantorLibCpp/VantorLibCpp.h>

extern "C" __attribute__((visibility("default"))) int vantor_plugin_image_width() {
  const VantorLib::Aperture spot = VantorLib::BoxAperture({3, 3});
  VantorLibCpp::PixelOutBufferCpp buffer(spot, 4, 2, 3);
  return buffer.Image()->Width();
}
