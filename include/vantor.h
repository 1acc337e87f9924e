/*
 * libvantor: the C interface of VantorLibCpp's pictures (C99; also valid C++).
 *
 * A picture is painted by (line, column) with aperture-shaped spots centred on their place, in
 * colour or grey, with floating-point or fixed-point arithmetic; rows no spot can reach any more
 * are handed to a callback, or copied into the caller's memory, as they are finished, so memory
 * stays bounded by a window of lines however long the picture runs. Every byte equals what the
 * C++ VantorLib::Picture hands out.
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
 * starts again at the refused row.
 * A sink must return: one that leaves by longjmp (as libpng's error handling does) or by a C++
 * exception thrown through C leaves its picture in an undefined state (in use for ever, and
 * leaked when freed). A host whose error handling jumps takes its rows with
 * vantor_picture_finish_lines_into and vantor_picture_finish_into instead. */
typedef int (*vantor_row_sink)(void* user, int64_t row, const uint8_t* pixels, size_t bytes);

/* libvantor's own version, which its soname's major follows (libvantor.so.1); the C++ library
 * VantorLibCpp inside it has a version of its own. The minor grows with each release that adds
 * calls: compare the headers' version with vantor_version() to find a library older than them. */
#define VANTOR_VERSION_MAJOR 1
#define VANTOR_VERSION_MINOR 1
#define VANTOR_VERSION_PATCH 0

/* libvantor's version at run time, "MAJOR.MINOR.PATCH". */
const char* vantor_version(void) VANTOR_NOEXCEPT;
/* The name of the kernel set chosen at start-up for this processor ("avx2", "portable", ...), for
 * bug reports: every set gives the same bytes. Since 1.1.0. */
const char* vantor_kernel_set(void) VANTOR_NOEXCEPT;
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
/* The same field's brightest pixel row of a line, divided by v: the largest, over the
 * raster_height rows of a line, of the sum of the weights reaching that row. Dividing by it keeps
 * every row of a uniform area at or below its value, where the flat-field gain keeps only the
 * rows' mean (with a spot shorter than the raster height the brightest row then passes the value
 * and an area near full scale clips). Equal to the flat-field gain where every row of a line gets
 * the same sum. Refuses what vantor_flat_field_gain refuses. Since 1.1.0. */
int vantor_peak_row_gain(const vantor_aperture* aperture, int32_t raster_height,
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

/* Added in 1.1.0. */

/* The picture's width in pixels, pixel rows a line and lines open at once (on failure all 0). */
int vantor_picture_geometry(const vantor_picture* picture, int32_t* columns, int32_t* raster_height,
                            int32_t* window_lines) VANTOR_NOEXCEPT;
/* The first line that may still be painted: lines before it are finished. */
int vantor_picture_first_open_line(const vantor_picture* picture, int64_t* line) VANTOR_NOEXCEPT;
/* Rows 0 .. *rows - 1 have been handed out. */
int vantor_picture_finished_rows(const vantor_picture* picture, int64_t* rows) VANTOR_NOEXCEPT;
/* Sample values painted from now on are first divided by `gain`, one IEEE division each, exactly
 * as a host dividing them itself would (the default is 1: no division). Pass the flat-field or
 * the peak-row gain here instead of dividing every sample by hand. A gain that is not a finite,
 * normal number (0, subnormal, infinite, NaN): VANTOR_E_INVALID_ARGUMENT, nothing changed. */
int vantor_picture_set_gain(vantor_picture* picture, double gain) VANTOR_NOEXCEPT;

/* Rows into the caller's memory, no callback: these finish exactly as vantor_picture_finish_lines
 * and vantor_picture_finish do (the same rows, in the same order, each once), but copy at most
 * max_rows of the rows that are ready into destination, top to bottom, row i at
 * destination + i * stride, in `layout`: *rows rows from *first_row (both 0 on failure). When
 * *rows == max_rows more may be ready: call again with the same line (or lines) until fewer come.
 * The promise of vantor_picture_finish_lines_into holds once all its rows are out; until then
 * vantor_picture_first_open_line says which lines are still open.
 * A picture whose last row a vantor_picture_finish_into call took is finished: calling
 * vantor_picture_finish_into again with the same `lines` returns VANTOR_OK and 0 rows; any other
 * finishing or painting call is VANTOR_E_STATE.
 * max_rows <= 0, a NULL destination, a stride below a row's bytes (max_rows > 1) or fewer than
 * (max_rows - 1) * stride + a row's bytes in destination_bytes: VANTOR_E_INVALID_ARGUMENT, nothing
 * changed. For hosts whose callbacks are awkward or unsafe (Python's ctypes, Go, JavaScript) and
 * C hosts whose error handling longjmps (libpng's). */
int vantor_picture_finish_lines_into(vantor_picture* picture, int64_t line, vantor_layout layout,
                                     void* destination, size_t destination_bytes, ptrdiff_t stride,
                                     int32_t max_rows, int64_t* first_row,
                                     int32_t* rows) VANTOR_NOEXCEPT;
int vantor_picture_finish_into(vantor_picture* picture, int64_t lines, vantor_layout layout,
                               void* destination, size_t destination_bytes, ptrdiff_t stride,
                               int32_t max_rows, int64_t* first_row, int32_t* rows) VANTOR_NOEXCEPT;

/* Also added in 1.1.0: PNG files written row by row, whose height is written when they are closed,
 * so that a picture of any length (a partial pass included) is saved as its rows arrive. The file
 * is written to a temporary beside `path` (hidden, created exclusively) and vantor_png_close() puts
 * it in place; a writer discarded, or whose close failed, removes its temporary and leaves `path`
 * as it was. Grey8 rows make an 8-bit grey PNG; Rgb24 and Bgrx32 rows an 8-bit RGB one.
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
