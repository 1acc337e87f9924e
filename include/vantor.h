/*
 * libvantor: the C interface of VantorLibCpp's pictures (C99; also valid C++).
 *
 * A picture is painted by (line, column) with aperture-shaped spots centred on their place, in
 * colour or grey, with floating-point or fixed-point arithmetic; rows no spot can reach any more
 * are handed to a callback as they are finished, so memory stays bounded by a window of lines
 * however long the picture runs. Every byte equals what the C++ VantorLib::Picture hands out.
 *
 * Errors: every function returns VANTOR_OK or a status. On failure nothing changed, an out pointer
 * of an object is set to NULL (a number out parameter to 0), and vantor_last_error() gives this
 * thread's one-line message naming the function and the offending value. No C++ exception ever
 * crosses this interface. A NULL object or out pointer is VANTOR_E_INVALID_ARGUMENT; the _free
 * functions accept NULL.
 *
 * Threads: the library starts none. One object serves one thread at a time; different objects may
 * be used on different threads at once. A picture used while another call on it is running (from a
 * second thread, or from its own row sink) is refused with VANTOR_E_STATE rather than corrupted.
 */
#ifndef VANTOR_H
#define VANTOR_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
/* In C++ the enumerations get a fixed underlying type, so that any value a C caller passes is a
 * value of the type (without one, a value outside the enumerators would be undefined in C++). Both
 * are passed as 32-bit integers. */
#define VANTOR_ENUM_BASE : int
/* No function of this interface throws. */
#define VANTOR_NOEXCEPT noexcept
extern "C" {
#else
#define VANTOR_ENUM_BASE
#define VANTOR_NOEXCEPT
#endif

/* What a call gives back. The values are fixed: they never change between versions. */
typedef enum vantor_status VANTOR_ENUM_BASE {
  VANTOR_OK = 0,
  VANTOR_E_INVALID_ARGUMENT = 1, /* a NULL pointer, an unknown enumerator, a count <= 0 ... */
  VANTOR_E_OUT_OF_RANGE = 2,     /* a negative run, a finished line or one past the window ... */
  VANTOR_E_NO_MEMORY = 3,        /* out of memory, or geometry over the size limit */
  VANTOR_E_STATE = 4,            /* painting after vantor_picture_finish, a picture in use ... */
  VANTOR_E_SINK = 5,             /* the row sink returned non-zero */
  VANTOR_E_INTERNAL = 6          /* anything else: a fault of the library */
} vantor_status;

/* Which renderer paints a picture. */
typedef enum vantor_arithmetic VANTOR_ENUM_BASE {
  VANTOR_FLOAT = 0, /* 64-bit floating accumulators */
  VANTOR_FIXED = 1  /* 32-bit fixed-point accumulators, scale 255 */
} vantor_arithmetic;

/* What one sample of a picture holds. */
typedef enum vantor_channels VANTOR_ENUM_BASE {
  VANTOR_COLOUR = 0, /* red, green and blue */
  VANTOR_GREY = 1    /* one value, in one accumulator plane */
} vantor_channels;

/* The bytes of a handed-out row. */
typedef enum vantor_layout VANTOR_ENUM_BASE {
  VANTOR_BGRX32 = 0, /* 4 bytes a pixel: blue, green, red, 0 */
  VANTOR_RGB24 = 1,  /* 3 bytes a pixel: red, green, blue */
  VANTOR_GREY8 = 2   /* 1 byte a pixel; grey pictures only */
} vantor_layout;

#undef VANTOR_ENUM_BASE

/* A spot's weights (opaque). */
typedef struct vantor_aperture vantor_aperture;
/* A picture being painted (opaque). */
typedef struct vantor_picture vantor_picture;

/* Receives one finished row: its number, its pixels in the requested layout and their byte count
 * (valid during the call only). A non-zero return stops the hand-out: the call returns
 * VANTOR_E_SINK, the rows the sink took before stay handed out, and the next finishing call
 * starts again at the refused row. */
typedef int (*vantor_row_sink)(void* user, int64_t row, const uint8_t* pixels, size_t bytes);

/* The library's version at run time, "MAJOR.MINOR.PATCH". */
const char* vantor_version(void) VANTOR_NOEXCEPT;
/* The name of a status ("VANTOR_E_OUT_OF_RANGE", ...), "unknown status" for any other value;
 * static storage. */
const char* vantor_status_name(int status) VANTOR_NOEXCEPT;
/* This thread's last failure, one line naming the function and the value; "" if none. Valid until
 * this thread's next failing call; a successful call leaves it as it is. */
const char* vantor_last_error(void) VANTOR_NOEXCEPT;

/* An aperture width x height with the given weights, row by row (width doubles a row); NULL
 * weights: every weight 0. A width or height < 0: VANTOR_E_INVALID_ARGUMENT. */
int vantor_aperture_new(int32_t width, int32_t height, const double* weights,
                        vantor_aperture** out) VANTOR_NOEXCEPT;
/* Spot profiles with peak weight 1.0 at the centre cell (d: a cell's distance from it).
 * Gaussian: side 2 * ceil(3 * sigma) + 1, weight exp(-d^2 / (2 sigma^2)). Disk: side
 * 2 * floor(radius) + 1, weight 1.0 where d <= radius. Box: every weight 1.0. A sigma or radius
 * that is not finite and positive: VANTOR_E_INVALID_ARGUMENT. */
int vantor_aperture_gaussian(double sigma, vantor_aperture** out) VANTOR_NOEXCEPT;
int vantor_aperture_disk(double radius, vantor_aperture** out) VANTOR_NOEXCEPT;
int vantor_aperture_box(int32_t width, int32_t height, vantor_aperture** out) VANTOR_NOEXCEPT;
/* The aperture's extent. */
int vantor_aperture_size(const vantor_aperture* aperture, int32_t* width,
                         int32_t* height) VANTOR_NOEXCEPT;
/* What a uniform field of value v adds on average to each cell, divided by v: the sum of the
 * weights over raster_height (> 0). Divide sample values by it for a uniform area to show its own
 * colour. */
int vantor_flat_field_gain(const vantor_aperture* aperture, int32_t raster_height,
                           double* gain) VANTOR_NOEXCEPT;
/* Frees an aperture; NULL is allowed. Pictures built on it keep their own copy. */
void vantor_aperture_free(vantor_aperture* aperture) VANTOR_NOEXCEPT;

/* A picture `columns` pixels wide, raster_height pixel rows a line, painted `window_lines` lines
 * at a time (memory grows with the window, never with the picture's length). Line j covers rows
 * j * raster_height .. (j + 1) * raster_height - 1; a spot of line j at column c is centred on
 * column c and on the line's middle row. The aperture is copied: free it when you like. */
int vantor_picture_new(const vantor_aperture* aperture, int32_t columns, int32_t raster_height,
                       int32_t window_lines, vantor_arithmetic arithmetic, vantor_channels channels,
                       vantor_picture** out) VANTOR_NOEXCEPT;
/* Frees a picture; NULL is allowed. Rows not yet handed out are dropped. */
void vantor_picture_free(vantor_picture* picture) VANTOR_NOEXCEPT;
/* Paints a run of n spots at columns column .. column + n - 1 of `line` (a colour picture).
 * Columns may lie outside the picture: the spots are clipped. n < 0, or a line before the first
 * open one or past the window: VANTOR_E_OUT_OF_RANGE. */
int vantor_picture_paint(vantor_picture* picture, int64_t line, int32_t column, int32_t n, double r,
                         double g, double b) VANTOR_NOEXCEPT;
/* The same for a grey picture. */
int vantor_picture_paint_grey(vantor_picture* picture, int64_t line, int32_t column, int32_t n,
                              double value) VANTOR_NOEXCEPT;
/* Paints one spot a column from first_column: `count` doubles, R, G, B triples in a colour picture
 * (count a multiple of 3), one value a spot in a grey one. */
int vantor_picture_paint_line(vantor_picture* picture, int64_t line, int32_t first_column,
                              const double* samples, size_t count) VANTOR_NOEXCEPT;
/* Promises that no line before `line` is painted again, and hands every row no later spot can
 * reach, and not handed out before, to `sink`, top to bottom, each exactly once. */
int vantor_picture_finish_lines(vantor_picture* picture, int64_t line, vantor_layout layout,
                                vantor_row_sink sink, void* user) VANTOR_NOEXCEPT;
/* Ends the picture after `lines` lines, handing out every remaining row below
 * lines * raster_height. Painting or finishing afterwards: VANTOR_E_STATE. */
int vantor_picture_finish(vantor_picture* picture, int64_t lines, vantor_layout layout,
                          vantor_row_sink sink, void* user) VANTOR_NOEXCEPT;
/* Live view: converts what changed in the window; rows [*first_row, *end_row) may have changed
 * (never fewer than did; empty when nothing did). */
int vantor_picture_convert(vantor_picture* picture, int64_t* first_row,
                           int64_t* end_row) VANTOR_NOEXCEPT;
/* The rows held in memory now, [*first_row, *end_row). */
int vantor_picture_held_rows(const vantor_picture* picture, int64_t* first_row,
                             int64_t* end_row) VANTOR_NOEXCEPT;
/* Copies `count` held rows from first_row in `layout` into destination, rows `stride` bytes
 * apart. Rows not held: VANTOR_E_OUT_OF_RANGE; a destination too small:
 * VANTOR_E_INVALID_ARGUMENT. */
int vantor_picture_copy_rows(const vantor_picture* picture, int64_t first_row, int32_t count,
                             vantor_layout layout, void* destination, size_t destination_bytes,
                             ptrdiff_t stride) VANTOR_NOEXCEPT;

/* --- PNG files written row by row, whose height is written when they are closed, so that a picture
 * of any length (a partial pass included) is saved as its rows arrive. The file is written to a
 * temporary beside `path` (hidden, created exclusively) and vantor_png_close() puts it in place;
 * a writer discarded, or whose close failed, removes its temporary and leaves `path` as it was.
 * Grey8 rows make an 8-bit grey PNG; Rgb24 and Bgrx32 rows an 8-bit RGB one.
 *
 * Statuses: VANTOR_E_INVALID_ARGUMENT for a bad argument (a NULL pointer, columns <= 0, a level
 * outside 0 to 9, a row of the wrong byte count or of another layout, a path that is a folder,
 * a device or a pipe) and for a path the system refuses at open (a missing folder, no
 * permission); VANTOR_E_OUT_OF_RANGE for a row out of order or numbered 2^31 - 1 or more (a PNG
 * holds 2^31 - 1 rows); VANTOR_E_STATE for a close without a row, a write that the system refused
 * ("No space left on device") and any call after it. A failure of the system also leaves its errno
 * in errno, and its text ends the message; any other failure sets errno to 0. One writer serves one
 * thread at a time. */
typedef struct vantor_png vantor_png;
/* Starts a PNG of `columns` pixels a row in rows of `layout`, compressed at `level` (0 stores, 1
 * is fastest, 9 smallest; 6 is zlib's usual). */
int vantor_png_open(const char* path, int32_t columns, vantor_layout layout, int level,
                    vantor_png** out) VANTOR_NOEXCEPT;
/* Writes row `row`, which must be the next one (0, 1, 2, ...): `bytes` bytes, a whole row of the
 * writer's layout. A refused row changes nothing. */
int vantor_png_write(vantor_png* png, int64_t row, const uint8_t* pixels,
                     size_t bytes) VANTOR_NOEXCEPT;
/* vantor_png_write as a vantor_row_sink: pass it with the writer as `user` to the finishing
 * calls. It returns the write's status, so a refused row stops the hand-out (VANTOR_E_SINK). */
int vantor_png_sink(void* png, int64_t row, const uint8_t* pixels, size_t bytes) VANTOR_NOEXCEPT;
/* The rows written so far. */
int vantor_png_rows(const vantor_png* png, int64_t* rows) VANTOR_NOEXCEPT;
/* Writes the height and the end, flushes the file and puts it in place; at least one row must have
 * been written. Frees png whatever it returns (on failure nothing is put in place). */
int vantor_png_close(vantor_png* png) VANTOR_NOEXCEPT;
/* Removes the temporary and frees png, putting nothing in place; NULL is allowed. */
void vantor_png_discard(vantor_png* png) VANTOR_NOEXCEPT;

#undef VANTOR_NOEXCEPT

#ifdef __cplusplus
}
#endif

#endif /* VANTOR_H */
