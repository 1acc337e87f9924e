/* The smallest C host: one picture through libvantor, then one pixel of it, and the picture saved
 * as a PNG where a file is named. It paints the spots tools/example_host.cpp paints into its
 * buffer, placed by line and column, and prints the same pixel: the picture has no margins, so
 * the buffer's pixel (13, 13) is the picture's (10, 10).
 *
 *   vantor_example_host_c [--help] [PICTURE.png]
 */
#include <vantor.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

static const char usage[] =
    "usage: vantor_example_host_c [--help] [PICTURE.png]\n"
    "Paints a small picture, prints one pixel of it, and saves it as PICTURE.png if named.\n";

/* What the host keeps of each finished row: pixel (10, 10), and the row in the PNG if one is
 * open. */
typedef struct host {
  uint8_t pixel[4]; /* blue, green, red, unused */
  vantor_png* png;
} host;

static int keep_pixel(void* user, int64_t row, const uint8_t* pixels, size_t bytes) {
  host* h = (host*)user;
  if (row == 10 && bytes >= 11 * 4) memcpy(h->pixel, pixels + 10 * 4, 4);
  return h->png != NULL ? vantor_png_sink(h->png, row, pixels, bytes) : 0; /* non-zero stops */
}

static int fail(const char* what) {
  fprintf(stderr, "vantor_example_host_c: %s: %s\n", what, vantor_last_error());
  return 1;
}

int main(int argc, char** argv) {
  static const double weights[] = {0.25, 0.5, 0.25, 0.5, 1.0, 0.5, 0.25, 0.5, 0.25};
  vantor_aperture* spot = NULL;
  vantor_picture* picture = NULL;
  host h = {{0, 0, 0, 0}, NULL};
  const char* path = NULL;
  int status, i;

  for (i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
      fputs(usage, stdout);
      return 0;
    }
    if (argv[i][0] == '-' || path != NULL) {
      fprintf(stderr, "vantor_example_host_c: %s '%s'\n%s",
              argv[i][0] == '-' ? "unknown option" : "one file only, not also", argv[i], usage);
      return 2;
    }
    path = argv[i];
  }

  /* A 3 x 3 spot, full weight in the middle. */
  if (vantor_aperture_new(3, 3, weights, &spot) != VANTOR_OK) return fail("aperture");
  /* 64 pixels wide, 4 pixels a line, 3 lines held at a time: the picture may run as long as it
   * likes. The picture keeps a copy of the spot. */
  status = vantor_picture_new(spot, 64, 4, 3, VANTOR_FLOAT, VANTOR_COLOUR, &picture);
  vantor_aperture_free(spot);
  if (status != VANTOR_OK) return fail("picture");
  /* Saving takes two calls: open here (of no length yet), close at the end; vantor_png_sink
   * writes each row handed out. */
  if (path != NULL && vantor_png_open(path, 64, VANTOR_BGRX32, 6, &h.png) != VANTOR_OK) {
    vantor_picture_free(picture);
    return fail(path);
  }

  /* Paint a run of 5 in orange on line 2 from column 8; lines before 3 are then done. */
  if (vantor_picture_paint(picture, 2, 8, 5, 0.25, 0.125, 0.0) != VANTOR_OK ||
      vantor_picture_finish_lines(picture, 3, VANTOR_BGRX32, keep_pixel, &h) != VANTOR_OK ||
      /* one blue spot on line 4, column 28; and the picture ends after 8 lines. */
      vantor_picture_paint(picture, 4, 28, 1, 0.0, 0.0, 1.0) != VANTOR_OK ||
      vantor_picture_finish(picture, 8, VANTOR_BGRX32, keep_pixel, &h) != VANTOR_OK) {
    vantor_picture_free(picture);
    vantor_png_discard(h.png); /* nothing is left at the path */
    return fail("painting");
  }
  vantor_picture_free(picture);
  if (h.png != NULL && vantor_png_close(h.png) != VANTOR_OK) return fail(path);

  printf("64 x 32 picture; pixel (10, 10) is blue %d, green %d, red %d\n", h.pixel[0], h.pixel[1],
         h.pixel[2]);
  return 0;
}
