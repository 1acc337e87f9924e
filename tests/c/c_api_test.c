/* The C interface from C: every function against its table of bad inputs (the status, *out NULL,
 * the message naming the function and the value), and afterwards the same objects still hand out
 * the rows of a twin that never saw a bad call. Sinks that refuse, and the hand-out going on from
 * the refused row. Compiled as C11 with -pedantic and warnings as errors. */
#include <vantor.h>

#include <float.h>
#include <math.h>
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Runs fixed paint-and-finish sessions through the C calls and compares the rows handed out, byte
   by byte, with those of a second picture run another way. A failed check is printed and added to
   this one counter, and the run goes on; main turns the counter into the exit status. Rows reach a
   flat record through a sink or are pulled into a buffer, and lines are painted in an order that
   keeps them inside the picture's window of open lines. Refused calls are placed in the middle of
   a session, so that damage they did would show in the rows that follow. */
static int failures = 0;

/* The condition is evaluated once, and the message arguments only when it fails, so a message may
   call the library without disturbing a passing check. The format travels inside the variadic
   part, which keeps the macro within strict C11. It does not return: the code after a failed check
   runs with whatever the call left behind. */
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
  /* The tested call was evaluated as the argument got, before this body began, so the message
     fetched here is the one that call left. */
  const char* message = vantor_last_error();
  /* The length of the function's name within the call's text: "vantor_aperture_new(3, 2, ..."
     gives 19. Through the wrapper macros the arguments in this text arrive already macro-expanded,
     but the part before the parenthesis stays the same. */
  const size_t name = strcspn(call, "(");
  /* A wrong status ends the check here, so one bad call counts once and its message is printed but
     not judged. */
  if (got != status) {
    ++failures;
    fprintf(stderr, "line %d: %s gave %s, not %s (%s)\n", line, call, vantor_status_name(got),
            vantor_status_name(status), message);
    return;
  }
  /* The order matters: only when the first name characters match is the message known to be at
     least that long, which makes reading message[name] for the colon valid. */
  if (strncmp(message, call, name) != 0 || message[name] != ':' ||
      strstr(message, needle) == NULL) {
    ++failures;
    fprintf(stderr, "line %d: %s: the message \"%s\" does not name the function and \"%s\"\n", line,
            call, message, needle);
  }
  if (strchr(message, '\n') != NULL) {
    ++failures;
    fprintf(stderr, "line %d: %s: the message is not one line\n", line, call);
  }
}
/* Uses the argument twice, once as text and once as the call itself, so the call runs exactly once
   and the report shows it as written, with the line of the use. */
#define FAILS(call, status, needle) expect_failure(#call, (call), status, needle, __LINE__)
/* The call's text is passed as an argument for %s and not as the format, so a percent sign in it
   would do no harm. The last error is read only if the call failed. */
#define OK(call) CHECK((call) == VANTOR_OK, "%s: %s", #call, vantor_last_error())

/* Something no call hands out, so that a failed constructor visibly wrote NULL. */
static int sentinel;
/* A void pointer converts to either handle type without a cast in C, so one macro serves both
   apertures and pictures. It is only compared or overwritten, and must not be freed or passed as a
   handle. */
#define NOT_NULL ((void*)&sentinel)

/* Rows as handed out, in a flat array; a sink that refuses row `refuse_row` (and takes none from
 * it on). */
enum { kMaxRows = 64, kMaxRowBytes = 4 * 64 };
/* Entries are stored in order of arrival, with the row number kept beside them, so a gap, a repeat
   or a wrong order shows up in a comparison. The widest rows used here take 4 * 20 = 80 bytes and
   a session has 18 rows, well within both limits. */
typedef struct rows {
  int64_t count;
  int64_t numbers[kMaxRows];
  size_t bytes[kMaxRows];
  uint8_t pixels[kMaxRows][kMaxRowBytes];
  /* Compared with picture row numbers, not with count. Rows start at 0, so -1 refuses none. */
  int64_t refuse_row;
} rows;

/* The row sink of these tests; zero accepts a row and any other value stops the hand-out. The
   refusal comes before anything is stored, so count covers accepted rows only. */
static int take_row(void* user, int64_t row, const uint8_t* pixels, size_t bytes) {
  rows* r = (rows*)user;
  /* 42 is chosen to be recognisable: the tests look for it in the message of the finishing call,
     which shows that the sink's own return value is reported. */
  if (row == r->refuse_row) return 42;
  /* A record that would overflow is refused with a different value, so the finishing call fails
     and the check around it reports it, instead of memory being overwritten. */
  if (r->count >= kMaxRows || bytes > kMaxRowBytes) return -1;
  r->numbers[r->count] = row;
  r->bytes[r->count] = bytes;
  memcpy(r->pixels[r->count], pixels, bytes);
  ++r->count;
  return 0;
}

static void rows_init(rows* r) {
  memset(r, 0, sizeof *r);
  /* After the memset this field would be 0, which means "refuse row 0", so it has to be set to -1
     before the record is given to a sink. */
  r->refuse_row = -1;
}

/* Compares the counts first, so that one index is valid in both records, and the lengths before
   the pixels, so that a's length holds for b too. Unused entries and refuse_row are left out of
   the comparison. */
static int same_rows(const rows* a, const rows* b) {
  int64_t i;
  if (a->count != b->count) return 0;
  for (i = 0; i < a->count; ++i) {
    if (a->numbers[i] != b->numbers[i] || a->bytes[i] != b->bytes[i] ||
        memcmp(a->pixels[i], b->pixels[i], a->bytes[i]) != 0) {
      return 0;
    }
  }
  return 1;
}

/* Together these give 6 * 3 = 18 rows a session. A window of 3 is half the lines, so a session
   cannot paint all of them at once and has to finish some to move on. */
enum { kColumns = 20, kRasterHeight = 3, kWindow = 3, kLines = 6 };

/* The two halves of a session: lines 0 .. 2 painted and 0 .. 1 finished; then the rest, the
 * window moving on. */
static void paint_lines(vantor_picture* p, vantor_channels channels, int first, int end) {
  /* Nine samples are three colour triples. A grey picture takes one sample a pixel, so there only
     the first three are passed, which gives three pixels in both cases. */
  static const double samples[] = {0.9, 0.1, 0.4, 0.2, 0.8, 0.3, 0.5, 0.5, 0.5};
  int line;
  /* The end is exclusive, and each line from first on must be open when this is called; a line
     outside the window would be refused and counted as a failure. */
  for (line = first; line < end; ++line) {
    if (channels == VANTOR_COLOUR) {
      /* Five columns from -2 cover -2 to 2, so the run starts left of the picture and is cut at
         column 0 instead of being refused. */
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
  OK(vantor_picture_finish(p, kLines, layout, take_row, out));
}

static void library_tables(void) {
  /* Known codes must give their own identifiers, while a number outside the list on either side,
     99 or -1, gives a fixed text and not a null pointer or a read past a table. */
  CHECK(strcmp(vantor_status_name(VANTOR_E_OUT_OF_RANGE), "VANTOR_E_OUT_OF_RANGE") == 0, "name");
  CHECK(strcmp(vantor_status_name(VANTOR_OK), "VANTOR_OK") == 0, "name");
  CHECK(strcmp(vantor_status_name(99), "unknown status") == 0, "unknown");
  CHECK(strcmp(vantor_status_name(-1), "unknown status") == 0, "unknown");
  {
    /* libvantor's own version, as the header says, not the C++ library's */
    char headers[32];
    /* The text is built from the header's numbers at compile time and compared with what the
       linked library returns, so a header and a library that do not belong together are caught. */
    snprintf(headers, sizeof headers, "%d.%d.%d", VANTOR_VERSION_MAJOR, VANTOR_VERSION_MINOR,
             VANTOR_VERSION_PATCH);
    CHECK(strcmp(vantor_version(), headers) == 0, "vantor_version() %s, the headers %s",
          vantor_version(), headers);
    CHECK(VANTOR_VERSION_MAJOR == 1 && VANTOR_VERSION_MINOR >= 1, "%s", headers);
  }
  CHECK(strlen(vantor_kernel_set()) > 0, "no kernel set named");
  {
    const char* forced = getenv("VANTOR_ONLY");
    /* With the environment variable set, the library must really run the kernel set it names;
       otherwise a run meant for one set could pass on another. Unset, any non-empty name will do. */
    CHECK(forced == NULL || strcmp(vantor_kernel_set(), forced) == 0, "kernel set %s, forced %s",
          vantor_kernel_set(), forced);
  }
  /* Freeing NULL must do nothing, as with free(). There is no result to check; returning at all is
     the test. */
  vantor_aperture_free(NULL);
  vantor_picture_free(NULL);
}

static void aperture_tables(void) {
  /* Three columns by two rows, row after row: the first row adds up to 2.0 and the second to 1.0.
     All are exact in binary, so the gains below can be compared with ==. */
  static const double weights[] = {0.5, 1.0, 0.5, 0.25, 0.5, 0.25};
  vantor_aperture* ap = NOT_NULL;
  vantor_aperture* good = NULL;
  int32_t w = -1, h = -1;
  double gain = -1.0;

/* The handle is reset before each call, because the previous failure left it NULL and a call that
   forgot to write its out parameter would then pass unnoticed. */
#define APERTURE_FAILS(call, status, needle)       \
  do {                                             \
    ap = NOT_NULL;                                 \
    FAILS(call, status, needle);                   \
    CHECK(ap == NULL, "%s: *out not NULL", #call); \
  } while (0)
  /* With no out parameter there is nothing to look at afterwards, so these cases use plain FAILS. */
  FAILS(vantor_aperture_new(3, 2, weights, NULL), VANTOR_E_INVALID_ARGUMENT, "out is NULL");
  APERTURE_FAILS(vantor_aperture_new(-1, 2, weights, &ap), VANTOR_E_INVALID_ARGUMENT, "-1");
  APERTURE_FAILS(vantor_aperture_new(3, -7, NULL, &ap), VANTOR_E_INVALID_ARGUMENT, "-7");
  /* Each side is a legal size on its own, so the answer is a lack of memory and not a bad
     argument. The product, 9e10 weights, does not fit in 32 bits. */
  APERTURE_FAILS(vantor_aperture_new(300000, 300000, NULL, &ap), VANTOR_E_NO_MEMORY, "300000");
  FAILS(vantor_aperture_gaussian(1.0, NULL), VANTOR_E_INVALID_ARGUMENT, "out is NULL");
  APERTURE_FAILS(vantor_aperture_gaussian(-1.5, &ap), VANTOR_E_INVALID_ARGUMENT, "-1.5");
  /* NaN compares false with everything, so a test such as sigma < 0 lets it through; it needs a
     refusal of its own. */
  APERTURE_FAILS(vantor_aperture_gaussian(NAN, &ap), VANTOR_E_INVALID_ARGUMENT, "nan");
  APERTURE_FAILS(vantor_aperture_gaussian(1e9, &ap), VANTOR_E_NO_MEMORY, "1e+09");
  FAILS(vantor_aperture_disk(1.0, NULL), VANTOR_E_INVALID_ARGUMENT, "out is NULL");
  APERTURE_FAILS(vantor_aperture_disk(0.0, &ap), VANTOR_E_INVALID_ARGUMENT, "radius 0");
  APERTURE_FAILS(vantor_aperture_disk(INFINITY, &ap), VANTOR_E_INVALID_ARGUMENT, "inf");
  FAILS(vantor_aperture_box(2, 2, NULL), VANTOR_E_INVALID_ARGUMENT, "out is NULL");
  APERTURE_FAILS(vantor_aperture_box(-2, 3, &ap), VANTOR_E_INVALID_ARGUMENT, "-2");
  /* 100000 * 100000 is 1e10, which cut to 32 bits is 1410065408, a believable positive number. The
     size must therefore be worked out in a wider type, or a far too small table would seem to fit. */
  APERTURE_FAILS(vantor_aperture_box(100000, 100000, &ap), VANTOR_E_NO_MEMORY, "100000");
#undef APERTURE_FAILS

  OK(vantor_aperture_new(3, 2, weights, &good));
  FAILS(vantor_aperture_size(NULL, &w, &h), VANTOR_E_INVALID_ARGUMENT, "aperture is NULL");
  /* Both started at -1, so zeros here show that the failed call wrote its outs and did not merely
     leave them alone. */
  CHECK(w == 0 && h == 0, "outs of a failed call are 0, not %d, %d", (int)w, (int)h);
  FAILS(vantor_aperture_size(good, NULL, &h), VANTOR_E_INVALID_ARGUMENT, "width is NULL");
  FAILS(vantor_aperture_size(good, &w, NULL), VANTOR_E_INVALID_ARGUMENT, "height is NULL");
  FAILS(vantor_flat_field_gain(NULL, 3, &gain), VANTOR_E_INVALID_ARGUMENT, "aperture is NULL");
  FAILS(vantor_flat_field_gain(good, 0, &gain), VANTOR_E_INVALID_ARGUMENT, "rasterHeight 0");
  CHECK(gain == 0.0, "gain of a failed call is 0, not %g", gain);
  FAILS(vantor_flat_field_gain(good, -4, &gain), VANTOR_E_INVALID_ARGUMENT, "-4");
  FAILS(vantor_flat_field_gain(good, 3, NULL), VANTOR_E_INVALID_ARGUMENT, "gain is NULL");
  /* The failures above left gain at 0, so it is set away from 0 again; otherwise the check after
     the next call would pass even if that call wrote nothing. */
  gain = -1.0;
  FAILS(vantor_peak_row_gain(NULL, 3, &gain), VANTOR_E_INVALID_ARGUMENT, "aperture is NULL");
  CHECK(gain == 0.0, "gain of a failed call is 0, not %g", gain);
  FAILS(vantor_peak_row_gain(good, 0, &gain), VANTOR_E_INVALID_ARGUMENT, "rasterHeight 0");
  FAILS(vantor_peak_row_gain(good, -4, &gain), VANTOR_E_INVALID_ARGUMENT, "-4");
  FAILS(vantor_peak_row_gain(good, 3, NULL), VANTOR_E_INVALID_ARGUMENT, "gain is NULL");

  /* and the aperture is still the one made */
  OK(vantor_aperture_size(good, &w, &h));
  CHECK(w == 3 && h == 2, "size %d x %d", (int)w, (int)h);
  /* The two gains differ on the same aperture: over 2 rows the weights 2.0 and 1.0 average 1.5,
     while the heaviest row has 2.0. An aperture with equal rows could not tell the two functions
     apart. */
  OK(vantor_flat_field_gain(good, 2, &gain));
  CHECK(gain == 1.5, "gain %g", gain); /* 3.0 of weight over 2 rows */
  OK(vantor_peak_row_gain(good, 2, &gain));
  CHECK(gain == 2.0, "peak row gain %g", gain); /* the rows weigh 2.0 and 1.0 */
  OK(vantor_peak_row_gain(good, 1, &gain));
  CHECK(gain == 3.0, "peak row gain %g", gain); /* one row a line: the whole weight */
  vantor_aperture_free(good);

  OK(vantor_aperture_new(2, 0, NULL, &good)); /* empty is allowed */
  vantor_aperture_free(good);
  OK(vantor_aperture_gaussian(1.0, &good));
  OK(vantor_aperture_size(good, &w, &h));
  /* Seven is a centre weight with three sigmas on either side, 2 * 3 + 1. */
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
  /* Each kind uses its most compact layout here, 20 bytes a row for grey and 60 for colour;
     pulled_rows takes the wider ones. */
  const vantor_layout layout = channels == VANTOR_GREY ? VANTOR_GREY8 : VANTOR_RGB24;
  /* Three values are one colour pixel or three grey ones, so a count of 3 is valid for both kinds.
     The fourth is there for the call with count 4, which is not a whole number of triples. */
  const double triple[] = {0.5, 0.5, 0.5, 0.25};
  vantor_aperture* ap = NULL;
  vantor_picture* pic = NOT_NULL;
  vantor_picture* twin = NULL;
  rows got, want, scratch;
  /* 160 bytes, which is two rows at the stride of 80 used below. The refusals of a destination
     that is too small depend on this size, and one message is searched for the number 160. */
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
  /* The cast passes a number that names no enumerator, as a C caller can, so the library has to
     check the value itself. */
  PICTURE_FAILS(vantor_picture_new(ap, kColumns, kRasterHeight, kWindow, (vantor_arithmetic)7,
                                   channels, &pic),
                VANTOR_E_INVALID_ARGUMENT, "arithmetic 7");
  PICTURE_FAILS(vantor_picture_new(ap, kColumns, kRasterHeight, kWindow, arithmetic,
                                   (vantor_channels)-1, &pic),
                VANTOR_E_INVALID_ARGUMENT, "channels -1");
  /* Every dimension is positive and fits its type, but together they ask for 2^30 * 64 * 64 = 2^42
     pixels, so this must come back as a lack of memory. */
  PICTURE_FAILS(vantor_picture_new(ap, 1 << 30, 64, 64, arithmetic, channels, &pic),
                VANTOR_E_NO_MEMORY, "1073741824");
#undef PICTURE_FAILS

  OK(vantor_picture_new(ap, kColumns, kRasterHeight, kWindow, arithmetic, channels, &pic));
  OK(vantor_picture_new(ap, kColumns, kRasterHeight, kWindow, arithmetic, channels, &twin));
  vantor_aperture_free(ap); /* the pictures keep their own copies */

  /* The twin runs its whole session before the tested picture meets a bad call, so want is
     complete and the two pictures differ only in the refused calls. */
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
    /* The arguments are good apart from the picture's kind: a colour picture refuses the grey
       call, and the other branch checks the reverse. */
    FAILS(vantor_picture_paint_grey(pic, 2, 0, 1, 1), VANTOR_E_INVALID_ARGUMENT, "colour");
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

  /* These refused calls are given the real record, got, so a row handed out in spite of the error
     would stay in it and fail the comparison with the twin. */
  FAILS(vantor_picture_finish_lines(NULL, 3, layout, take_row, &got), VANTOR_E_INVALID_ARGUMENT,
        "picture is NULL");
  FAILS(vantor_picture_finish_lines(pic, 3, (vantor_layout)3, take_row, &got),
        VANTOR_E_INVALID_ARGUMENT, "layout 3");
  /* Only colour is tested, because a grey picture may be written in a colour layout, as
     pulled_rows does, while a colour picture cannot be written as grey. */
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

  /* The copies below need a row that is really held, so that each has just one bad argument and
     the refusal can only be about that one. */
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
  FAILS(vantor_picture_copy_rows(pic, first, 1, layout, buffer, 5, 4 * kColumns),
        VANTOR_E_INVALID_ARGUMENT, "5");

  {
    int32_t columns = -1, raster_height = -1, window_lines = -1, count = -1;
    int64_t line = -1, done = -1, from = -1;
    /* The number of rows the sink has accepted so far. The library's own count must equal it now
       and again after all the refused pulls. */
    const int64_t done_before = got.count;
    FAILS(vantor_picture_geometry(NULL, &columns, &raster_height, &window_lines),
          VANTOR_E_INVALID_ARGUMENT, "picture is NULL");
    CHECK(columns == 0 && raster_height == 0 && window_lines == 0, "outs of a failed call");
    FAILS(vantor_picture_geometry(pic, NULL, &raster_height, &window_lines),
          VANTOR_E_INVALID_ARGUMENT, "columns is NULL");
    FAILS(vantor_picture_geometry(pic, &columns, NULL, &window_lines), VANTOR_E_INVALID_ARGUMENT,
          "raster_height is NULL");
    FAILS(vantor_picture_geometry(pic, &columns, &raster_height, NULL), VANTOR_E_INVALID_ARGUMENT,
          "window_lines is NULL");
    OK(vantor_picture_geometry(pic, &columns, &raster_height, &window_lines));
    CHECK(columns == kColumns && raster_height == kRasterHeight && window_lines == kWindow,
          "geometry %d, %d, %d", (int)columns, (int)raster_height, (int)window_lines);
    FAILS(vantor_picture_first_open_line(NULL, &line), VANTOR_E_INVALID_ARGUMENT,
          "picture is NULL");
    CHECK(line == 0, "out of a failed call");
    FAILS(vantor_picture_first_open_line(pic, NULL), VANTOR_E_INVALID_ARGUMENT, "line is NULL");
    OK(vantor_picture_first_open_line(pic, &line));
    CHECK(line == 2, "first open line %lld", (long long)line);
    FAILS(vantor_picture_finished_rows(NULL, &done), VANTOR_E_INVALID_ARGUMENT, "picture is NULL");
    CHECK(done == 0, "out of a failed call");
    FAILS(vantor_picture_finished_rows(pic, NULL), VANTOR_E_INVALID_ARGUMENT, "rows is NULL");
    OK(vantor_picture_finished_rows(pic, &done));
    CHECK(done == done_before, "%lld rows finished, %lld handed out", (long long)done,
          (long long)done_before);

    FAILS(vantor_picture_set_gain(NULL, 2.0), VANTOR_E_INVALID_ARGUMENT, "picture is NULL");
    FAILS(vantor_picture_set_gain(pic, 0.0), VANTOR_E_INVALID_ARGUMENT, "0");
    FAILS(vantor_picture_set_gain(pic, NAN), VANTOR_E_INVALID_ARGUMENT, "nan");
    FAILS(vantor_picture_set_gain(pic, -INFINITY), VANTOR_E_INVALID_ARGUMENT, "inf");
    /* A quarter of the smallest normal double is 2^-1024: positive and finite, but its reciprocal,
       2^1024, overflows to infinity. It is refused like zero. Since the twin has no gain set, a
       refused gain that took effect would also show in the final rows. */
    FAILS(vantor_picture_set_gain(pic, DBL_MIN / 4), VANTOR_E_INVALID_ARGUMENT, "e-");

    /* The _into calls: every bad input refused before a row moves. */
#define INTO_FAILS(call, status, needle)                                                     \
  do {                                                                                       \
    from = -1;                                                                               \
    count = -1;                                                                              \
    FAILS(call, status, needle);                                                             \
    CHECK(from == 0 && count == 0, "%s: outs %lld, %d", #call, (long long)from, (int)count); \
  } while (0)
    INTO_FAILS(vantor_picture_finish_lines_into(NULL, 3, layout, buffer, sizeof buffer,
                                                4 * kColumns, 2, &from, &count),
               VANTOR_E_INVALID_ARGUMENT, "picture is NULL");
    FAILS(vantor_picture_finish_lines_into(pic, 3, layout, buffer, sizeof buffer, 4 * kColumns, 2,
                                           NULL, &count),
          VANTOR_E_INVALID_ARGUMENT, "first_row is NULL");
    FAILS(vantor_picture_finish_lines_into(pic, 3, layout, buffer, sizeof buffer, 4 * kColumns, 2,
                                           &from, NULL),
          VANTOR_E_INVALID_ARGUMENT, "rows is NULL");
    INTO_FAILS(vantor_picture_finish_lines_into(pic, 3, (vantor_layout)5, buffer, sizeof buffer,
                                                4 * kColumns, 2, &from, &count),
               VANTOR_E_INVALID_ARGUMENT, "layout 5");
    if (channels == VANTOR_COLOUR) {
      INTO_FAILS(vantor_picture_finish_lines_into(pic, 3, VANTOR_GREY8, buffer, sizeof buffer,
                                                  4 * kColumns, 2, &from, &count),
                 VANTOR_E_INVALID_ARGUMENT, "Grey8");
    }
    INTO_FAILS(vantor_picture_finish_lines_into(pic, 3, layout, NULL, sizeof buffer, 4 * kColumns,
                                                2, &from, &count),
               VANTOR_E_INVALID_ARGUMENT, "destination is NULL");
    INTO_FAILS(vantor_picture_finish_lines_into(pic, 3, layout, buffer, sizeof buffer, 4 * kColumns,
                                                0, &from, &count),
               VANTOR_E_INVALID_ARGUMENT, "max_rows 0");
    INTO_FAILS(vantor_picture_finish_lines_into(pic, 3, layout, buffer, sizeof buffer, 4 * kColumns,
                                                -7, &from, &count),
               VANTOR_E_INVALID_ARGUMENT, "max_rows -7");
    /* Three rows at a stride of 80 need at least 160 bytes plus one row, more than the 160 there
       are; two rows fit. The room is judged by max_rows, not by how many rows happen to be ready. */
    INTO_FAILS(vantor_picture_finish_lines_into(pic, 3, layout, buffer, sizeof buffer, 4 * kColumns,
                                                3, &from, &count),
               VANTOR_E_INVALID_ARGUMENT, "the destination has 160");
    INTO_FAILS(
        vantor_picture_finish_lines_into(pic, 3, layout, buffer, 4, 4 * kColumns, 1, &from, &count),
        VANTOR_E_INVALID_ARGUMENT, "the destination has 4");
    /* A stride shorter than a row, 20 or 60 bytes here, would make each row overwrite the end of
       the one before. */
    INTO_FAILS(vantor_picture_finish_lines_into(pic, 3, layout, buffer, sizeof buffer, 2, 2, &from,
                                                &count),
               VANTOR_E_INVALID_ARGUMENT, "stride 2");
    INTO_FAILS(vantor_picture_finish_lines_into(pic, 3, layout, buffer, sizeof buffer, -80, 2,
                                                &from, &count),
               VANTOR_E_INVALID_ARGUMENT, "stride -80");
    /* The claimed size is the largest possible, and stride times rows does not fit in size_t. The
       call has to notice the overflow; a wrapped product could look small enough and let writing
       begin. */
    INTO_FAILS(vantor_picture_finish_lines_into(pic, 3, layout, buffer, (size_t)-1, PTRDIFF_MAX,
                                                INT32_MAX, &from, &count),
               VANTOR_E_INVALID_ARGUMENT, "max_rows 2147483647");
    INTO_FAILS(vantor_picture_finish_lines_into(pic, -1, layout, buffer, sizeof buffer,
                                                4 * kColumns, 2, &from, &count),
               VANTOR_E_OUT_OF_RANGE, "-1");
    INTO_FAILS(vantor_picture_finish_into(NULL, kLines, layout, buffer, sizeof buffer, 4 * kColumns,
                                          2, &from, &count),
               VANTOR_E_INVALID_ARGUMENT, "picture is NULL");
    INTO_FAILS(vantor_picture_finish_into(pic, kLines, layout, NULL, sizeof buffer, 4 * kColumns, 2,
                                          &from, &count),
               VANTOR_E_INVALID_ARGUMENT, "destination is NULL");
    INTO_FAILS(vantor_picture_finish_into(pic, kLines, layout, buffer, sizeof buffer, 4 * kColumns,
                                          0, &from, &count),
               VANTOR_E_INVALID_ARGUMENT, "max_rows 0");
    INTO_FAILS(
        vantor_picture_finish_into(pic, kLines, layout, buffer, 50, 4 * kColumns, 2, &from, &count),
        VANTOR_E_INVALID_ARGUMENT, "the destination has 50");
    /* A picture of one line would end at row 1 * 3 = 3, but two lines are already finished, so the
       total given contradicts what has been done. */
    INTO_FAILS(vantor_picture_finish_into(pic, 1, layout, buffer, sizeof buffer, 4 * kColumns, 2,
                                          &from, &count),
               VANTOR_E_OUT_OF_RANGE, "1 lines end at row 3");
#undef INTO_FAILS
    OK(vantor_picture_finished_rows(pic, &done));
    CHECK(done == done_before, "the refused calls handed out rows: %lld", (long long)done);
  }

  /* A sink that refuses the first row it is given: that row is not handed out, and the next call
   * starts from it. */
  scratch.refuse_row = got.count > 0 ? got.numbers[got.count - 1] + 1 : 0;
  /* Uses a record of its own, so the refused hand-out leaves got untouched and the later rows
     still follow on from those of the first half. */
  FAILS(vantor_picture_finish_lines(pic, 3, layout, take_row, &scratch), VANTOR_E_SINK,
        "the row sink returned 42 for row");
  CHECK(scratch.count == 0, "a refusing sink took %lld rows", (long long)scratch.count);

  second_half(pic, channels, layout, &got);
  CHECK(same_rows(&got, &want), "after the bad calls: %lld rows, %lld wanted", (long long)got.count,
        (long long)want.count);
  CHECK(want.count == kLines * kRasterHeight, "%lld rows handed out", (long long)want.count);

  /* Finished: everything that changes the picture is refused. */
  FAILS(vantor_picture_paint(pic, kLines, 0, 1, 1, 1, 1), VANTOR_E_STATE, "");
  /* Both paint calls are made on both kinds, so one of them is also the wrong call for the
     picture. The answer is still the state error: being finished is reported ahead of the mismatch
     in channels. */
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
  /* The window here is all six lines, so everything can be painted first and one finishing call
     hands out all 18 rows, which lets the refusal fall anywhere among them. */
  OK(vantor_picture_new(ap, kColumns, kRasterHeight, kLines, arithmetic, VANTOR_COLOUR, &twin));
  rows_init(&want);
  paint_lines(twin, VANTOR_COLOUR, 0, kLines);
  OK(vantor_picture_finish(twin, kLines, VANTOR_BGRX32, take_row, &want));

  /* Refuses at rows 0, 5, 10 and 15; the first case stops the hand-out before any row is taken.
     Each needs a new picture, since a completed finish cannot be undone. */
  for (refuse = 0; refuse < kLines * kRasterHeight; refuse += 5) {
    OK(vantor_picture_new(ap, kColumns, kRasterHeight, kLines, arithmetic, VANTOR_COLOUR, &pic));
    rows_init(&got);
    paint_lines(pic, VANTOR_COLOUR, 0, kLines);
    got.refuse_row = refuse;
    FAILS(vantor_picture_finish(pic, kLines, VANTOR_BGRX32, take_row, &got), VANTOR_E_SINK, "42");
    CHECK(got.count == refuse, "refused at row %lld after %lld rows", (long long)refuse,
          (long long)got.count);
    /* Only the refusal is cleared. The count stays, so the second finish adds its rows behind
       those already taken, and a repeated or skipped row at the join makes the records differ. */
    got.refuse_row = -1;
    OK(vantor_picture_finish(pic, kLines, VANTOR_BGRX32, take_row, &got));
    CHECK(same_rows(&got, &want), "refused at row %lld: the rows differ", (long long)refuse);
    vantor_picture_free(pic);
  }
  vantor_picture_free(twin);
  vantor_aperture_free(ap);
}

/* The _into calls hand out the rows the sink calls do, in pieces of any size; a finished picture
 * takes a repeated finish_into and refuses everything else. */
static void pulled_rows(vantor_arithmetic arithmetic, vantor_channels channels) {
  const vantor_layout layout = channels == VANTOR_GREY ? VANTOR_RGB24 : VANTOR_BGRX32;
  /* 87 bytes, against rows of 60 or 80. The array below spells the sum out again because a const
     variable is not a constant expression in C and cannot size a static array. */
  const size_t stride = 4 * kColumns + 7; /* rows apart by more than their bytes */
  static uint8_t pulled[kMaxRows * (4 * kColumns + 7)];
  vantor_aperture* ap = NULL;
  vantor_picture* twin = NULL;
  rows want;
  int32_t max_rows;

  OK(vantor_aperture_gaussian(0.8, &ap));
  OK(vantor_picture_new(ap, kColumns, kRasterHeight, kWindow, arithmetic, channels, &twin));
  rows_init(&want);
  first_half(twin, channels, layout, &want);
  second_half(twin, channels, layout, &want);
  vantor_picture_free(twin);

  /* Piece sizes 1, 3, 5 up to 17: from a single row at a time to nearly the whole picture of 18
     rows. */
  for (max_rows = 1; max_rows <= 2 * kRasterHeight * kWindow; max_rows += 2) {
    vantor_picture* pic = NULL;
    int64_t taken = 0, from = -1, done = -1;
    int32_t count = -1, calls = 0, i;
    int step;
    OK(vantor_picture_new(ap, kColumns, kRasterHeight, kWindow, arithmetic, channels, &pic));
    for (step = 0; step < 3; ++step) {
      const int64_t line = step == 0 ? 2 : step == 1 ? 3 : kLines;
      paint_lines(pic, channels,
                  step == 0   ? 0
                  : step == 1 ? 3
                              : 5,
                  step == 0   ? 3
                  : step == 1 ? 5
                              : kLines);
      do {
        /* Pieces are laid end to end, so row i ends up at i * stride whatever the piece size. At
           most 18 rows are taken and 17 more asked for, 35 in all, so the 64 places leave room for
           a full max_rows even when fewer rows come. */
        uint8_t* const at = pulled + (size_t)taken * stride;
        const size_t room = sizeof pulled - (size_t)taken * stride;
        if (step < 2) {
          OK(vantor_picture_finish_lines_into(pic, line, layout, at, room, (ptrdiff_t)stride,
                                              max_rows, &from, &count));
        } else {
          OK(vantor_picture_finish_into(pic, line, layout, at, room, (ptrdiff_t)stride, max_rows,
                                        &from, &count));
        }
        CHECK(from == taken && count >= 0 && count <= max_rows, "rows %lld + %d, after %lld",
              (long long)from, (int)count, (long long)taken);
        taken += count;
        OK(vantor_picture_finished_rows(pic, &done));
        CHECK(done == taken, "%lld rows finished, %lld pulled", (long long)done, (long long)taken);
        ++calls;
      } while (count == max_rows);
    }
    CHECK(taken == want.count, "max_rows %d: %lld rows, %lld wanted", (int)max_rows,
          (long long)taken, (long long)want.count);
    /* Stops at the shorter of the two counts, so a wrong total, reported just above, does not lead
       to comparing places that were not filled. */
    for (i = 0; i < want.count && i < taken; ++i) {
      CHECK(want.numbers[i] == i &&
                memcmp(pulled + (size_t)i * stride, want.pixels[i], want.bytes[i]) == 0,
            "max_rows %d: row %d differs", (int)max_rows, (int)i);
    }
    CHECK(calls >= (int32_t)(want.count / max_rows), "%d calls", (int)calls);

    /* Finished: the same finish_into again gives nothing; anything else is refused. */
    OK(vantor_picture_finish_into(pic, kLines, layout, pulled, sizeof pulled, (ptrdiff_t)stride,
                                  max_rows, &from, &count));
    /* A host that loops until it gets a short piece may ask once more after the end: it gets the
       row number after the last, 18, and no rows, and not an error. */
    CHECK(from == want.count && count == 0, "again: %lld + %d", (long long)from, (int)count);
    FAILS(vantor_picture_finish_into(pic, kLines + 1, layout, pulled, sizeof pulled,
                                     (ptrdiff_t)stride, max_rows, &from, &count),
          VANTOR_E_STATE, "finished");
    FAILS(vantor_picture_finish_lines_into(pic, kLines, layout, pulled, sizeof pulled,
                                           (ptrdiff_t)stride, max_rows, &from, &count),
          VANTOR_E_STATE, "finished");
    FAILS(vantor_picture_finish(pic, kLines, layout, take_row, &want), VANTOR_E_STATE, "finished");
    /* No samples at a null pointer is not an argument error, so the refusal can only come from the
       picture being finished. */
    FAILS(vantor_picture_paint_line(pic, kLines, 0, NULL, 0), VANTOR_E_STATE, "finished");
    vantor_picture_free(pic);
  }
  vantor_aperture_free(ap);
}

/* Values painted after vantor_picture_set_gain(g) are divided by g exactly as a host would. */
static void gain_divides(vantor_arithmetic arithmetic) {
  static const double values[] = {0.9, 0.3, 0.55, 1.7, 0.05, 0.8};
  /* Not a power of two, so the quotients are rounded and the comparison involves inexact values
     such as 0.9 / 2.7. */
  const double gain = 2.7;
  double divided[6];
  vantor_aperture* ap = NULL;
  vantor_picture* pic = NULL;
  vantor_picture* twin = NULL;
  rows got, want;
  int i;
  for (i = 0; i < 6; ++i) divided[i] = values[i] / gain;
  rows_init(&got);
  rows_init(&want);
  OK(vantor_aperture_gaussian(0.9, &ap));
  OK(vantor_picture_new(ap, kColumns, kRasterHeight, kWindow, arithmetic, VANTOR_COLOUR, &pic));
  OK(vantor_picture_new(ap, kColumns, kRasterHeight, kWindow, arithmetic, VANTOR_COLOUR, &twin));
  /* Set before anything is painted, so all of this picture's paint is divided, while the twin is
     given values divided beforehand and keeps its default gain. */
  OK(vantor_picture_set_gain(pic, gain));
  OK(vantor_picture_paint(pic, 0, 2, 3, values[0], values[1], values[2]));
  OK(vantor_picture_paint(twin, 0, 2, 3, divided[0], divided[1], divided[2]));
  OK(vantor_picture_paint_line(pic, 1, 5, values, 6));
  OK(vantor_picture_paint_line(twin, 1, 5, divided, 6));
  OK(vantor_picture_finish(pic, 2, VANTOR_RGB24, take_row, &got));
  OK(vantor_picture_finish(twin, 2, VANTOR_RGB24, take_row, &want));
  CHECK(same_rows(&got, &want) && got.count == 2 * kRasterHeight, "gain: the rows differ");
  vantor_picture_free(pic);
  vantor_picture_free(twin);
  vantor_aperture_free(ap);
}

/* A host whose writer leaves by longjmp, as libpng's error handling does: with the rows pulled
 * into its own memory, the jump leaves no call of libvantor's unfinished, so the picture is still
 * usable, the next pull goes on from the first row not pulled, and freeing it frees everything. */
typedef struct jumping_writer {
  jmp_buf on_error;
  int64_t written;
  /* The row at which writing fails, or -1 for none. */
  int64_t fail_at;
} jumping_writer;

static void write_row(jumping_writer* w, int64_t row) {
  /* Jumps before counting, so the row that fails is not among those written. The jump leaves the
     host's loop, while no library call is active. */
  if (row == w->fail_at) longjmp(w->on_error, 1);
  ++w->written;
}

static void longjmp_host(void) {
  static uint8_t rows_out[4 * 4 * kColumns];
  jumping_writer writer;
  vantor_aperture* ap = NULL;
  vantor_picture* pic = NULL;
  int64_t from = 0, done = 0;
  /* Volatile, because C leaves an ordinary local that is changed after setjmp indeterminate once
     longjmp returns there. The handle pic needs no such care: it is not assigned again after the
     setjmp. */
  volatile int jumps = 0;
  int32_t count = 0;
  OK(vantor_aperture_gaussian(0.8, &ap));
  OK(vantor_picture_new(ap, kColumns, kRasterHeight, kLines, VANTOR_FLOAT, VANTOR_COLOUR, &pic));
  vantor_aperture_free(ap);
  paint_lines(pic, VANTOR_COLOUR, 0, kLines);
  writer.written = 0;
  writer.fail_at = 5;
  /* Returns 0 the first time and 1 after the jump. Either way control falls into the loop below,
     which is how pulling resumes; clearing fail_at keeps the writer from failing again. */
  if (setjmp(writer.on_error) != 0) {
    ++jumps; /* the writer failed: the host gives up on this file, not on the picture */
    writer.fail_at = -1;
  }
  for (;;) {
    int32_t i;
    /* Pulls rows 0 to 3, then 4 to 7, where writing row 5 jumps out. The picture already counts
       all of 4 to 7 as handed out, so the next pull starts at row 8. The limit of 4 is the number
       of rows rows_out can hold. */
    OK(vantor_picture_finish_into(pic, kLines, VANTOR_BGRX32, rows_out, sizeof rows_out,
                                  4 * kColumns, 4, &from, &count));
    for (i = 0; i < count; ++i) write_row(&writer, from + i);
    /* The last pull brings rows 16 and 17, a count of 2, which ends the loop. */
    if (count < 4) break;
  }
  CHECK(jumps == 1, "%d jumps", (int)jumps);
  OK(vantor_picture_finished_rows(pic, &done));
  CHECK(done == kLines * kRasterHeight, "%lld rows out", (long long)done);
  /* rows 5 .. 7 of the piece the writer failed in were pulled and dropped by the host */
  CHECK(writer.written == done - 3, "%lld rows written", (long long)writer.written);
  vantor_picture_free(pic);
}

int main(void) {
  static const vantor_arithmetic arithmetics[] = {VANTOR_FLOAT, VANTOR_FIXED};
  static const vantor_channels channels[] = {VANTOR_COLOUR, VANTOR_GREY};
  int a, c;
  /* Has to come before every other library call, since a failure leaves its message behind and the
     tables below cause many on purpose. */
  CHECK(strcmp(vantor_last_error(), "") == 0, "a message before any failure: %s",
        vantor_last_error());
  library_tables();
  aperture_tables();
  /* Each arithmetic goes through all the picture tests; those that depend on the channels run for
     colour and grey as well. */
  for (a = 0; a < 2; ++a) {
    for (c = 0; c < 2; ++c) picture_tables(arithmetics[a], channels[c]);
    refusing_sinks(arithmetics[a]);
    gain_divides(arithmetics[a]);
    for (c = 0; c < 2; ++c) pulled_rows(arithmetics[a], channels[c]);
  }
  longjmp_host();
  /* A non-zero exit status is what tells a test runner that something failed, since no single
     check stops the program. */
  if (failures != 0) {
    fprintf(stderr, "%d checks failed\n", failures);
    return 1;
  }
  printf("all C interface checks passed\n");
  return 0;
}
