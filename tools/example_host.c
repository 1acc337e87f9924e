/* The smallest C host: one picture through libvantor, then one pixel of it. It paints the spots
 * tools/example_host.cpp paints into its buffer, placed by line and column, and prints the same
 * pixel: the picture has no margins, so the buffer's pixel (13, 13) is the picture's (10, 10). */
#include <vantor.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* Receives each finished row; keeps pixel (10, 10). */
static int keep_pixel(void* user, int64_t row, const uint8_t* pixels, size_t bytes) {
  uint8_t* pixel = (uint8_t*)user;
  if (row == 10 && bytes >= 11 * 4) memcpy(pixel, pixels + 10 * 4, 4);
  return 0; /* non-zero would stop the hand-out */
}

static int fail(const char* what) {
  fprintf(stderr, "%s: %s\n", what, vantor_last_error());
  return 1;
}

int main(void) {
  static const double weights[] = {0.25, 0.5, 0.25, 0.5, 1.0, 0.5, 0.25, 0.5, 0.25};
  vantor_aperture* spot = NULL;
  vantor_picture* picture = NULL;
  uint8_t pixel[4] = {0, 0, 0, 0}; /* blue, green, red, unused */
  int status;

  /* A 3 x 3 spot, full weight in the middle. */
  if (vantor_aperture_new(3, 3, weights, &spot) != VANTOR_OK) return fail("aperture");
  /* 64 pixels wide, 4 pixels a line, 3 lines held at a time: the picture may run as long as it
   * likes. The picture keeps a copy of the spot. */
  status = vantor_picture_new(spot, 64, 4, 3, VANTOR_FLOAT, VANTOR_COLOUR, &picture);
  vantor_aperture_free(spot);
  if (status != VANTOR_OK) return fail("picture");

  /* Paint a run of 5 in orange on line 2 from column 8; lines before 3 are then done. */
  if (vantor_picture_paint(picture, 2, 8, 5, 0.25, 0.125, 0.0) != VANTOR_OK ||
      vantor_picture_finish_lines(picture, 3, VANTOR_BGRX32, keep_pixel, pixel) != VANTOR_OK ||
      /* one blue spot on line 4, column 28; and the picture ends after 8 lines. */
      vantor_picture_paint(picture, 4, 28, 1, 0.0, 0.0, 1.0) != VANTOR_OK ||
      vantor_picture_finish(picture, 8, VANTOR_BGRX32, keep_pixel, pixel) != VANTOR_OK) {
    vantor_picture_free(picture);
    return fail("painting");
  }
  vantor_picture_free(picture);

  printf("64 x 32 picture; pixel (10, 10) is blue %d, green %d, red %d\n", pixel[0], pixel[1],
         pixel[2]);
  return 0;
}
