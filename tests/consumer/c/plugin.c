/* A plug-in with the static libvantor linked in: one function, the colour of one pixel of a
 * painted picture. */
#include <vantor.h>

#include <stdint.h>
#include <string.h>

static int keep_pixel(void* user, int64_t row, const uint8_t* pixels, size_t bytes) {
  if (row == 10 && bytes >= 11 * 4) memcpy(user, pixels + 10 * 4, 4);
  return 0;
}

__attribute__((visibility("default"))) int plugin_pixel(unsigned char bgrx[4]) {
  static const double weights[] = {0.25, 0.5, 0.25, 0.5, 1.0, 0.5, 0.25, 0.5, 0.25};
  vantor_aperture* spot = NULL;
  vantor_picture* picture = NULL;
  int status = vantor_aperture_new(3, 3, weights, &spot);
  if (status == VANTOR_OK) {
    status = vantor_picture_new(spot, 64, 4, 8, VANTOR_FLOAT, VANTOR_COLOUR, &picture);
  }
  if (status == VANTOR_OK) status = vantor_picture_paint(picture, 2, 8, 5, 0.25, 0.125, 0.0);
  if (status == VANTOR_OK) {
    status = vantor_picture_finish(picture, 8, VANTOR_BGRX32, keep_pixel, bgrx);
  }
  vantor_picture_free(picture);
  vantor_aperture_free(spot);
  return status;
}
