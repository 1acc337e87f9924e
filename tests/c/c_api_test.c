/* The C interface from C: every function against its table of bad inputs (the status, *out NULL,
 * the message naming the function and the value), and afterwards the same objects still hand out
 * the rows of a twin that never saw a bad call. Sinks that refuse, and the hand-out going on from
 * the refused row. Compiled as C11 with -pedantic and warnings as errors. */
#include <vantor.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Drives each table of calls into the library and counts what goes wrong in one shared counter,
   which main turns into the exit status. Checks do not stop the run, so one failure still lets the
   later tables report theirs. The picture tests paint a fixed session in two halves and collect
   the finished rows through a sink into flat arrays. Bad calls go between the halves, and the
   collected rows are then compared with those of an undisturbed picture. The halves must run in
   order, because each one depends on which lines the window has open. */
static int failures = 0;

/* The arguments after the condition are evaluated only when the check fails, and the condition
   only once, so it may itself be a library call. The do/while makes the macro one statement, which
   can stand in an unbraced if or loop. */
#define CHECK(condition, ...)                                                 \
  do {                                                                        \
    if (!(condition)) {                                                       \
      ++failures;                                                             \
      fprintf(stderr, "%s:%d: failed: %s: ", __FILE__, __LINE__, #condition); \
      fprintf(stderr, __VA_ARGS__);                                           \
      fputc('\n', stderr);                                                    \
    }                                                                         \
  } while (0)

/* A call that must fail with `status`, its message starting with the function's name (the text of
 * the call up to its parenthesis) and containing `needle`. */
static void expect_failure(const char* call, int got, int status, const char* needle, int line) {
  /* The call under test has already run, as the argument for `got`, so this is the message it
     left. */
  const char* message = vantor_last_error();
  /* For "vantor_aperture_new(3, 2, ...)" this is 19, the length of the name, so message[19] has to
     be the colon. */
  const size_t name = strcspn(call, "(");
  /* With the wrong status the message is only printed, not examined, so one wrong call does not
     count twice. */
  if (got != status) {
    ++failures;
    fprintf(stderr, "line %d: %s gave %s, not %s (%s)\n", line, call, vantor_status_name(got),
            vantor_status_name(status), message);
    return;
  }
  /* A message shorter than the name already differs at its terminator in strncmp, so message[name]
     is not read past its end. */
  if (strncmp(message, call, name) != 0 || message[name] != ':' ||
      strstr(message, needle) == NULL) {
    ++failures;
    fprintf(stderr, "line %d: %s: the message \"%s\" does not name the function and \"%s\"\n", line,
            call, message, needle);
  }
  /* Counted separately from the test above: a message can fail both. */
  if (strchr(message, '\n') != NULL) {
    ++failures;
    fprintf(stderr, "line %d: %s: the message is not one line\n", line, call);
  }
}
/* The call is used twice, once as text for the name and once evaluated, so it runs a single time.
   __LINE__ is taken here so that the report points at the table entry and not into expect_failure. */
#define FAILS(call, status, needle) expect_failure(#call, (call), status, needle, __LINE__)
/* vantor_last_error() is read only after the call has failed, since CHECK evaluates its message
   arguments late. */
#define OK(call) CHECK((call) == VANTOR_OK, "%s: %s", #call, vantor_last_error())

/* Something no call hands out, so that a failed constructor visibly wrote NULL. */
static int sentinel;
/* The address is only compared and overwritten, not read through. Being a void pointer, it
   converts to either handle type in C without a cast. */
#define NOT_NULL ((void*)&sentinel)

/* Rows as handed out, in a flat array; a sink that refuses row `refuse_row` (and takes none from
 * it on). */
enum { kMaxRows = 64, kMaxRowBytes = 4 * 64 };
/* The largest session here hands out 6 * 3 = 18 rows of 20 pixels, 80 bytes at four bytes a pixel,
   well inside 64 rows of 256 bytes. */
typedef struct rows {
  /* Entries 0 .. count - 1 of the three arrays are filled; what lies beyond them is not compared. */
  int64_t count;
  int64_t numbers[kMaxRows];
  size_t bytes[kMaxRows];
  uint8_t pixels[kMaxRows][kMaxRowBytes];
  int64_t refuse_row;
} rows;

/* Returning 0 accepts the row, anything else refuses it and makes the library call fail with
   VANTOR_E_SINK. */
static int take_row(void* user, int64_t row, const uint8_t* pixels, size_t bytes) {
  rows* r = (rows*)user;
  /* Tested before anything is stored, so a refused row leaves no trace and can be taken later. The
     value 42 comes back in the library's message, where the tests look for it. */
  if (row == r->refuse_row) return 42;
  /* A different value from the deliberate refusal, so running out of room here cannot pass for it
     in a message. */
  if (r->count >= kMaxRows || bytes > kMaxRowBytes) return -1;
  r->numbers[r->count] = row;
  r->bytes[r->count] = bytes;
  memcpy(r->pixels[r->count], pixels, bytes);
  ++r->count;
  return 0;
}

static void rows_init(rows* r) {
  memset(r, 0, sizeof *r);
  /* Needed after the memset: a refuse_row of 0 would refuse the very first row. */
  r->refuse_row = -1;
}

static int same_rows(const rows* a, const rows* b) {
  int64_t i;
  if (a->count != b->count) return 0;
  for (i = 0; i < a->count; ++i) {
    /* The lengths are compared before the pixels, so memcmp reads only bytes that both sides have
       filled. The row numbers catch a row that was skipped or handed out twice. */
    if (a->numbers[i] != b->numbers[i] || a->bytes[i] != b->bytes[i] ||
        memcmp(a->pixels[i], b->pixels[i], a->bytes[i]) != 0) {
      return 0;
    }
  }
  return 1;
}

/* Six lines do not fit in a window of three, so a session has to finish lines before it can paint
   the last ones. */
enum { kColumns = 20, kRasterHeight = 3, kWindow = 3, kLines = 6 };

/* The two halves of a session: lines 0 .. 2 painted and 0 .. 1 finished; then the rest, the
 * window moving on. */
static void paint_lines(vantor_picture* p, vantor_channels channels, int first, int end) {
  /* The count passed with these is in samples, not pixels: nine make three colour pixels, while a
     grey picture takes three of them as three pixels. */
  static const double samples[] = {0.9, 0.1, 0.4, 0.2, 0.8, 0.3, 0.5, 0.5, 0.5};
  int line;
  for (line = first; line < end; ++line) {
    if (channels == VANTOR_COLOUR) {
      /* Starts left of the picture: a run of 5 from column -2 covers -2 .. 2. A negative start
         must be accepted, whereas the tables expect a negative length to be refused. */
      OK(vantor_picture_paint(p, line, -2, 5, 0.25, 0.5, 0.75));
      OK(vantor_picture_paint(p, line, 9, 7, 1.0, 0.0, 0.5)); /* a stamped run */
      OK(vantor_picture_paint_line(p, line, 17, samples, 9)); /* past the right edge */
    } else {
      OK(vantor_picture_paint_grey(p, line, -2, 5, 0.25));
      OK(vantor_picture_paint_grey(p, line, 9, 7, 0.75));
      OK(vantor_picture_paint_line(p, line, 17, samples, 3));
    }
  }
}
static void first_half(vantor_picture* p, vantor_channels channels, vantor_layout layout,
                       rows* out) {
  paint_lines(p, channels, 0, 3);
  OK(vantor_picture_finish_lines(p, 2, layout, take_row, out));
}
static void second_half(vantor_picture* p, vantor_channels channels, vantor_layout layout,
                        rows* out) {
  paint_lines(p, channels, 3, 5);
  OK(vantor_picture_finish_lines(p, 3, layout, take_row, out));
  paint_lines(p, channels, 5, kLines);
  /* Gives the picture its total of six lines, hands out the remaining rows and closes it; painting
     or finishing afterwards is expected to give VANTOR_E_STATE. */
  OK(vantor_picture_finish(p, kLines, layout, take_row, out));
}

static void library_tables(void) {
  CHECK(strcmp(vantor_status_name(VANTOR_E_OUT_OF_RANGE), "VANTOR_E_OUT_OF_RANGE") == 0, "name");
  CHECK(strcmp(vantor_status_name(VANTOR_OK), "VANTOR_OK") == 0, "name");
  /* Values on both sides of the valid range need a printable name too, since expect_failure prints
     whatever status it was given. */
  CHECK(strcmp(vantor_status_name(99), "unknown status") == 0, "unknown");
  CHECK(strcmp(vantor_status_name(-1), "unknown status") == 0, "unknown");
  CHECK(strlen(vantor_version()) >= 5 && strchr(vantor_version(), '.') != NULL, "%s",
        vantor_version());
  /* Nothing is returned to check, so getting past these two calls is the test. Cleanup code such
     as that in plugin.c relies on it when a constructor fails and its handle is still NULL. */
  vantor_aperture_free(NULL);
  vantor_picture_free(NULL);
}

static void aperture_tables(void) {
  /* These are binary fractions whose sum, 3.0, is exact in a double, which is why the gain below
     can be compared with ==. */
  static const double weights[] = {0.5, 1.0, 0.5, 0.25, 0.5, 0.25};
  vantor_aperture* ap = NOT_NULL;
  vantor_aperture* good = NULL;
  /* Starting values that no successful call gives, so the zeros written by a failed call show up. */
  int32_t w = -1, h = -1;
  double gain = -1.0;

/* The pointer is set again before each call, because the NULL left by the previous failure would
   hide a constructor that wrote nothing. */
#define APERTURE_FAILS(call, status, needle)       \
  do {                                             \
    ap = NOT_NULL;                                 \
    FAILS(call, status, needle);                   \
    CHECK(ap == NULL, "%s: *out not NULL", #call); \
  } while (0)
  FAILS(vantor_aperture_new(3, 2, weights, NULL), VANTOR_E_INVALID_ARGUMENT, "out is NULL");
  APERTURE_FAILS(vantor_aperture_new(-1, 2, weights, &ap), VANTOR_E_INVALID_ARGUMENT, "-1");
  /* The NULL weights are deliberate: the message has to name the negative height. */
  APERTURE_FAILS(vantor_aperture_new(3, -7, NULL, &ap), VANTOR_E_INVALID_ARGUMENT, "-7");
  APERTURE_FAILS(vantor_aperture_new(300000, 300000, NULL, &ap), VANTOR_E_NO_MEMORY, "300000");
  FAILS(vantor_aperture_gaussian(1.0, NULL), VANTOR_E_INVALID_ARGUMENT, "out is NULL");
  APERTURE_FAILS(vantor_aperture_gaussian(-1.5, &ap), VANTOR_E_INVALID_ARGUMENT, "-1.5");
  /* NaN compares false with everything, so a plain test for a negative sigma would let it through. */
  APERTURE_FAILS(vantor_aperture_gaussian(NAN, &ap), VANTOR_E_INVALID_ARGUMENT, "nan");
  APERTURE_FAILS(vantor_aperture_gaussian(1e9, &ap), VANTOR_E_NO_MEMORY, "1e+09");
  FAILS(vantor_aperture_disk(1.0, NULL), VANTOR_E_INVALID_ARGUMENT, "out is NULL");
  APERTURE_FAILS(vantor_aperture_disk(0.0, &ap), VANTOR_E_INVALID_ARGUMENT, "radius 0");
  APERTURE_FAILS(vantor_aperture_disk(INFINITY, &ap), VANTOR_E_INVALID_ARGUMENT, "inf");
  FAILS(vantor_aperture_box(2, 2, NULL), VANTOR_E_INVALID_ARGUMENT, "out is NULL");
  APERTURE_FAILS(vantor_aperture_box(-2, 3, &ap), VANTOR_E_INVALID_ARGUMENT, "-2");
  /* The product is 10,000,000,000, which in 32 bits would wrap to 1,410,065,408 and look like a
     possible size. It has to be worked out in a wider type to be refused. */
  APERTURE_FAILS(vantor_aperture_box(100000, 100000, &ap), VANTOR_E_NO_MEMORY, "100000");
#undef APERTURE_FAILS

  OK(vantor_aperture_new(3, 2, weights, &good));
  FAILS(vantor_aperture_size(NULL, &w, &h), VANTOR_E_INVALID_ARGUMENT, "aperture is NULL");
  CHECK(w == 0 && h == 0, "outs of a failed call are 0, not %d, %d", (int)w, (int)h);
  FAILS(vantor_aperture_size(good, NULL, &h), VANTOR_E_INVALID_ARGUMENT, "width is NULL");
  FAILS(vantor_aperture_size(good, &w, NULL), VANTOR_E_INVALID_ARGUMENT, "height is NULL");
  FAILS(vantor_flat_field_gain(NULL, 3, &gain), VANTOR_E_INVALID_ARGUMENT, "aperture is NULL");
  /* The gain is the total weight divided by this height, so 0 would be a division by zero. */
  FAILS(vantor_flat_field_gain(good, 0, &gain), VANTOR_E_INVALID_ARGUMENT, "rasterHeight 0");
  CHECK(gain == 0.0, "gain of a failed call is 0, not %g", gain);
  FAILS(vantor_flat_field_gain(good, -4, &gain), VANTOR_E_INVALID_ARGUMENT, "-4");
  FAILS(vantor_flat_field_gain(good, 3, NULL), VANTOR_E_INVALID_ARGUMENT, "gain is NULL");

  /* and the aperture is still the one made */
  OK(vantor_aperture_size(good, &w, &h));
  CHECK(w == 3 && h == 2, "size %d x %d", (int)w, (int)h);
  OK(vantor_flat_field_gain(good, 2, &gain));
  CHECK(gain == 1.5, "gain %g", gain); /* 3.0 of weight over 2 rows */
  vantor_aperture_free(good);

  /* With 2 * 0 = 0 weights there is nothing to read, so NULL is accepted for them. */
  OK(vantor_aperture_new(2, 0, NULL, &good)); /* empty is allowed */
  vantor_aperture_free(good);
  OK(vantor_aperture_gaussian(1.0, &good));
  OK(vantor_aperture_size(good, &w, &h));
  /* Seven is the centre and three cells on each side. */
  CHECK(w == 7 && h == 7, "a Gaussian of sigma 1 is 7 x 7, not %d x %d", (int)w, (int)h);
  vantor_aperture_free(good);
  OK(vantor_aperture_disk(2.5, &good));
  OK(vantor_aperture_size(good, &w, &h));
  CHECK(w == 5 && h == 5, "a disk of radius 2.5 is 5 x 5, not %d x %d", (int)w, (int)h);
  vantor_aperture_free(good);
}

/* One kind of picture: its constructor's table, then a session with every other function's table
 * in the middle of it, against a twin that only ever sees good calls. */
static void picture_tables(vantor_arithmetic arithmetic, vantor_channels channels) {
  const vantor_layout layout = channels == VANTOR_GREY ? VANTOR_GREY8 : VANTOR_RGB24;
  /* Three samples are one colour pixel; the fourth is there to offer a count that is not a whole
     number of pixels. */
  const double triple[] = {0.5, 0.5, 0.5, 0.25};
  vantor_aperture* ap = NULL;
  vantor_picture* pic = NOT_NULL;
  vantor_picture* twin = NULL;
  rows got, want, scratch;
  /* Room for two rows at four bytes a pixel, more than the one-row copies need, so each of those
     fails through its one bad argument. */
  uint8_t buffer[4 * kColumns * 2];
  int64_t first = -1, end = -1;

  rows_init(&got);
  rows_init(&want);
  rows_init(&scratch);
  OK(vantor_aperture_gaussian(0.8, &ap));

#define PICTURE_FAILS(call, status, needle)         \
  do {                                              \
    pic = NOT_NULL;                                 \
    FAILS(call, status, needle);                    \
    CHECK(pic == NULL, "%s: *out not NULL", #call); \
  } while (0)
  FAILS(vantor_picture_new(ap, kColumns, kRasterHeight, kWindow, arithmetic, channels, NULL),
        VANTOR_E_INVALID_ARGUMENT, "out is NULL");
  PICTURE_FAILS(
      vantor_picture_new(NULL, kColumns, kRasterHeight, kWindow, arithmetic, channels, &pic),
      VANTOR_E_INVALID_ARGUMENT, "aperture is NULL");
  PICTURE_FAILS(vantor_picture_new(ap, 0, kRasterHeight, kWindow, arithmetic, channels, &pic),
                VANTOR_E_INVALID_ARGUMENT, "0");
  PICTURE_FAILS(vantor_picture_new(ap, -5, kRasterHeight, kWindow, arithmetic, channels, &pic),
                VANTOR_E_INVALID_ARGUMENT, "-5");
  PICTURE_FAILS(vantor_picture_new(ap, kColumns, -3, kWindow, arithmetic, channels, &pic),
                VANTOR_E_INVALID_ARGUMENT, "-3");
  PICTURE_FAILS(vantor_picture_new(ap, kColumns, kRasterHeight, 0, arithmetic, channels, &pic),
                VANTOR_E_INVALID_ARGUMENT, "0");
  PICTURE_FAILS(vantor_picture_new(ap, kColumns, kRasterHeight, kWindow, (vantor_arithmetic)7,
                                   channels, &pic),
                VANTOR_E_INVALID_ARGUMENT, "arithmetic 7");
  PICTURE_FAILS(vantor_picture_new(ap, kColumns, kRasterHeight, kWindow, arithmetic,
                                   (vantor_channels)-1, &pic),
                VANTOR_E_INVALID_ARGUMENT, "channels -1");
  /* Each argument is acceptable alone, but 2^30 columns by 64 * 64 rows is 2^42 pixels, 4 TiB even
     at one byte each. */
  PICTURE_FAILS(vantor_picture_new(ap, 1 << 30, 64, 64, arithmetic, channels, &pic),
                VANTOR_E_NO_MEMORY, "1073741824");
#undef PICTURE_FAILS

  /* The last failure left pic NULL, so nothing is lost by overwriting it. */
  OK(vantor_picture_new(ap, kColumns, kRasterHeight, kWindow, arithmetic, channels, &pic));
  OK(vantor_picture_new(ap, kColumns, kRasterHeight, kWindow, arithmetic, channels, &twin));
  vantor_aperture_free(ap); /* the pictures keep their own copies */

  first_half(twin, channels, layout, &want);
  second_half(twin, channels, layout, &want);
  first_half(pic, channels, layout, &got);
  /* Now lines 2 .. 4 are open. */

  if (channels == VANTOR_COLOUR) {
    FAILS(vantor_picture_paint(NULL, 2, 0, 1, 1, 1, 1), VANTOR_E_INVALID_ARGUMENT,
          "picture is NULL");
    FAILS(vantor_picture_paint(pic, 2, 0, -3, 1, 1, 1), VANTOR_E_OUT_OF_RANGE, "-3");
    FAILS(vantor_picture_paint(pic, 1, 0, 1, 1, 1, 1), VANTOR_E_OUT_OF_RANGE, "1");
    FAILS(vantor_picture_paint(pic, 5, 0, 1, 1, 1, 1), VANTOR_E_OUT_OF_RANGE, "5");
    FAILS(vantor_picture_paint(pic, -1, 0, 1, 1, 1, 1), VANTOR_E_OUT_OF_RANGE, "-1");
    FAILS(vantor_picture_paint_grey(pic, 2, 0, 1, 1), VANTOR_E_INVALID_ARGUMENT, "colour");
    /* Four samples are not a multiple of three, so a colour picture must refuse the whole call. */
    FAILS(vantor_picture_paint_line(pic, 2, 0, triple, 4), VANTOR_E_INVALID_ARGUMENT, "4");
  } else {
    FAILS(vantor_picture_paint_grey(NULL, 2, 0, 1, 1), VANTOR_E_INVALID_ARGUMENT,
          "picture is NULL");
    FAILS(vantor_picture_paint_grey(pic, 2, 0, -3, 1), VANTOR_E_OUT_OF_RANGE, "-3");
    FAILS(vantor_picture_paint_grey(pic, 1, 0, 1, 1), VANTOR_E_OUT_OF_RANGE, "1");
    FAILS(vantor_picture_paint_grey(pic, 5, 0, 1, 1), VANTOR_E_OUT_OF_RANGE, "5");
    FAILS(vantor_picture_paint(pic, 2, 0, 1, 1, 1, 1), VANTOR_E_INVALID_ARGUMENT, "grey");
  }
  FAILS(vantor_picture_paint_line(NULL, 2, 0, triple, 3), VANTOR_E_INVALID_ARGUMENT,
        "picture is NULL");
  FAILS(vantor_picture_paint_line(pic, 2, 0, NULL, 3), VANTOR_E_INVALID_ARGUMENT,
        "samples is NULL, with count 3");
  FAILS(vantor_picture_paint_line(pic, 7, 0, triple, 3), VANTOR_E_OUT_OF_RANGE, "7");
  FAILS(vantor_picture_paint_line(pic, 0, 0, triple, 3), VANTOR_E_OUT_OF_RANGE, "0");

  /* The real collector is passed on purpose: a row delivered by any of these failing calls would
     end up in `got` and spoil the comparison with the twin. */
  FAILS(vantor_picture_finish_lines(NULL, 3, layout, take_row, &got), VANTOR_E_INVALID_ARGUMENT,
        "picture is NULL");
  FAILS(vantor_picture_finish_lines(pic, 3, (vantor_layout)3, take_row, &got),
        VANTOR_E_INVALID_ARGUMENT, "layout 3");
  if (channels == VANTOR_COLOUR) {
    FAILS(vantor_picture_finish_lines(pic, 3, VANTOR_GREY8, take_row, &got),
          VANTOR_E_INVALID_ARGUMENT, "Grey8");
  }
  FAILS(vantor_picture_finish_lines(pic, 3, layout, NULL, &got), VANTOR_E_INVALID_ARGUMENT,
        "sink is NULL");
  FAILS(vantor_picture_finish(NULL, kLines, layout, take_row, &got), VANTOR_E_INVALID_ARGUMENT,
        "picture is NULL");
  FAILS(vantor_picture_finish(pic, kLines, (vantor_layout)-2, take_row, &got),
        VANTOR_E_INVALID_ARGUMENT, "layout -2");
  FAILS(vantor_picture_finish(pic, kLines, layout, NULL, &got), VANTOR_E_INVALID_ARGUMENT,
        "sink is NULL");

  FAILS(vantor_picture_convert(NULL, &first, &end), VANTOR_E_INVALID_ARGUMENT, "picture is NULL");
  CHECK(first == 0 && end == 0, "outs of a failed call are 0");
  FAILS(vantor_picture_convert(pic, NULL, &end), VANTOR_E_INVALID_ARGUMENT, "first_row is NULL");
  FAILS(vantor_picture_convert(pic, &first, NULL), VANTOR_E_INVALID_ARGUMENT, "end_row is NULL");
  FAILS(vantor_picture_held_rows(NULL, &first, &end), VANTOR_E_INVALID_ARGUMENT, "picture is NULL");
  FAILS(vantor_picture_held_rows(pic, NULL, &end), VANTOR_E_INVALID_ARGUMENT, "first_row is NULL");
  FAILS(vantor_picture_held_rows(pic, &first, NULL), VANTOR_E_INVALID_ARGUMENT, "end_row is NULL");

  /* Asked again because the failed calls above may have zeroed both values. The range must not be
     empty, since the copy calls below use `first` as a valid row. */
  OK(vantor_picture_held_rows(pic, &first, &end));
  CHECK(first < end, "held rows %lld .. %lld", (long long)first, (long long)end);
  FAILS(vantor_picture_copy_rows(NULL, first, 1, layout, buffer, sizeof buffer, 4 * kColumns),
        VANTOR_E_INVALID_ARGUMENT, "picture is NULL");
  FAILS(vantor_picture_copy_rows(pic, first, 1, layout, NULL, sizeof buffer, 4 * kColumns),
        VANTOR_E_INVALID_ARGUMENT, "destination is NULL");
  FAILS(vantor_picture_copy_rows(pic, first, 1, (vantor_layout)9, buffer, sizeof buffer,
                                 4 * kColumns),
        VANTOR_E_INVALID_ARGUMENT, "layout 9");
  if (channels == VANTOR_COLOUR) {
    FAILS(
        vantor_picture_copy_rows(pic, first, 1, VANTOR_GREY8, buffer, sizeof buffer, 4 * kColumns),
        VANTOR_E_INVALID_ARGUMENT, "Grey8");
  }
  FAILS(vantor_picture_copy_rows(pic, 10000, 1, layout, buffer, sizeof buffer, 4 * kColumns),
        VANTOR_E_OUT_OF_RANGE, "10000");
  FAILS(vantor_picture_copy_rows(pic, first, -1, layout, buffer, sizeof buffer, 4 * kColumns),
        VANTOR_E_OUT_OF_RANGE, "-1");
  /* Five bytes are less than one row in either layout: 20 for grey, 60 for RGB. */
  FAILS(vantor_picture_copy_rows(pic, first, 1, layout, buffer, 5, 4 * kColumns),
        VANTOR_E_INVALID_ARGUMENT, "5");

  /* A sink that refuses the first row it is given: that row is not handed out, and the next call
   * starts from it. */
  scratch.refuse_row = got.count > 0 ? got.numbers[got.count - 1] + 1 : 0;
  FAILS(vantor_picture_finish_lines(pic, 3, layout, take_row, &scratch), VANTOR_E_SINK,
        "the row sink returned 42 for row");
  CHECK(scratch.count == 0, "a refusing sink took %lld rows", (long long)scratch.count);

  /* Goes on filling the same `got`, which then holds the rows of both halves in order. */
  second_half(pic, channels, layout, &got);
  CHECK(same_rows(&got, &want), "after the bad calls: %lld rows, %lld wanted", (long long)got.count,
        (long long)want.count);
  /* Needed beside same_rows, which would accept two pictures that were both short of rows. */
  CHECK(want.count == kLines * kRasterHeight, "%lld rows handed out", (long long)want.count);

  /* Finished: everything that changes the picture is refused. */
  FAILS(vantor_picture_paint(pic, kLines, 0, 1, 1, 1, 1), VANTOR_E_STATE, "");
  /* Both paint functions are tried on either kind of picture, so the finished state has to be
     reported ahead of the wrong channels. */
  FAILS(vantor_picture_paint_grey(pic, kLines, 0, 1, 1), VANTOR_E_STATE, "");
  FAILS(vantor_picture_paint_line(pic, kLines, 0, triple, 3), VANTOR_E_STATE, "");
  FAILS(vantor_picture_finish_lines(pic, kLines + 1, layout, take_row, &got), VANTOR_E_STATE, "");
  FAILS(vantor_picture_finish(pic, kLines + 1, layout, take_row, &got), VANTOR_E_STATE, "");
  CHECK(got.count == want.count, "rows after the end");

  vantor_picture_free(pic);
  vantor_picture_free(twin);
}

/* A sink refusing part-way: the rows it took stay handed out, and the next call goes on from the
 * refused row, so the rows are those of a hand-out that never stopped. */
static void refusing_sinks(vantor_arithmetic arithmetic) {
  vantor_aperture* ap = NULL;
  vantor_picture* pic = NULL;
  vantor_picture* twin = NULL;
  rows got, want;
  int64_t refuse;

  OK(vantor_aperture_box(3, 5, &ap));
  /* The window is as long as the picture here, so all lines can be painted first and a single
     finish hands out all 18 rows. */
  OK(vantor_picture_new(ap, kColumns, kRasterHeight, kLines, arithmetic, VANTOR_COLOUR, &twin));
  rows_init(&want);
  paint_lines(twin, VANTOR_COLOUR, 0, kLines);
  OK(vantor_picture_finish(twin, kLines, VANTOR_BGRX32, take_row, &want));

  /* Refuses at rows 0, 5, 10 and 15: before anything was taken, and at three places further on. */
  for (refuse = 0; refuse < kLines * kRasterHeight; refuse += 5) {
    /* Each round needs a new picture, because the successful finish at its end closes this one. */
    OK(vantor_picture_new(ap, kColumns, kRasterHeight, kLines, arithmetic, VANTOR_COLOUR, &pic));
    rows_init(&got);
    paint_lines(pic, VANTOR_COLOUR, 0, kLines);
    got.refuse_row = refuse;
    FAILS(vantor_picture_finish(pic, kLines, VANTOR_BGRX32, take_row, &got), VANTOR_E_SINK, "42");
    /* Rows are numbered from 0 without gaps, so the number of the refused row equals the count of
       rows taken before it. */
    CHECK(got.count == refuse, "refused at row %lld after %lld rows", (long long)refuse,
          (long long)got.count);
    /* Without this the second call would be refused at the same row again. `got` is not cleared,
       so the remaining rows are added behind those already taken. */
    got.refuse_row = -1;
    OK(vantor_picture_finish(pic, kLines, VANTOR_BGRX32, take_row, &got));
    CHECK(same_rows(&got, &want), "refused at row %lld: the rows differ", (long long)refuse);
    vantor_picture_free(pic);
  }
  vantor_picture_free(twin);
  /* Freed after the loop, since each round builds its picture from this aperture. */
  vantor_aperture_free(ap);
}

int main(void) {
  static const vantor_arithmetic arithmetics[] = {VANTOR_FLOAT, VANTOR_FIXED};
  static const vantor_channels channels[] = {VANTOR_COLOUR, VANTOR_GREY};
  int a, c;
  /* Has to come before the tables, whose bad calls leave messages behind. */
  CHECK(strcmp(vantor_last_error(), "") == 0, "a message before any failure: %s",
        vantor_last_error());
  library_tables();
  aperture_tables();
  for (a = 0; a < 2; ++a) {
    /* Four sessions in all, one for each pairing of arithmetic and channels; the refusing sinks
       run once per arithmetic, in colour only. */
    for (c = 0; c < 2; ++c) picture_tables(arithmetics[a], channels[c]);
    refusing_sinks(arithmetics[a]);
  }
  if (failures != 0) {
    fprintf(stderr, "%d checks failed\n", failures);
    /* A fixed 1 and not the count: POSIX keeps only the low eight bits of an exit status, so 256
       failures would read as success. */
    return 1;
  }
  printf("all C interface checks passed\n");
  return 0;
}
