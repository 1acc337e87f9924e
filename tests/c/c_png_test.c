/* The PNG writer from C: a picture saved in two calls through vantor_png_sink and read back pixel
 * for pixel with libpng; then every call against its table of bad inputs (the status, the message
 * naming the function and the reason, errno for the system's failures), each leaving the file that
 * was at the path untouched and no temporary behind. Compiled as C11 with -pedantic. */
#define _POSIX_C_SOURCE 200809L

#include <vantor.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <png.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Shared count that the checks below raise without stopping the run, so one run reports each
   mismatch it meets; main turns a nonzero count into exit status 1. */
static int failures = 0;

/* The condition is evaluated once, and the format arguments only when it is false. The do-while
   makes the macro a single statement, so it stays correct under an unbraced if. */
#define CHECK(condition, ...)                                                 \
  do {                                                                        \
    if (!(condition)) {                                                       \
      ++failures;                                                             \
      fprintf(stderr, "%s:%d: failed: %s: ", __FILE__, __LINE__, #condition); \
      fprintf(stderr, __VA_ARGS__);                                           \
      fputc('\n', stderr);                                                    \
    }                                                                         \
  } while (0)
/* The message is fetched only after the call has failed. */
#define OK(call) CHECK((call) == VANTOR_OK, "%s: %s", #call, vantor_last_error())

/* A call that must fail with `status`, its message starting with the function's name and
 * containing `needle`. */
static void expect_failure(const char* call, int got, int status, const char* needle, int line) {
  const char* message = vantor_last_error();
  /* The call's source text supplies the expected name: for "vantor_png_open(NULL, ..." the length
     is 15, so the message must repeat those 15 characters and have a colon at index 15. */
  const size_t name = strcspn(call, "(");
  if (got != status) {
    ++failures;
    fprintf(stderr, "line %d: %s gave %s, not %s (%s)\n", line, call, vantor_status_name(got),
            vantor_status_name(status), message);
    /* With the wrong status the message is not examined, so one bad call counts as one failure. */
    return;
  }
  /* The order matters: message[name] is read only once the first name characters match, which
     proves the message is at least that long. */
  if (strncmp(message, call, name) != 0 || message[name] != ':' ||
      strstr(message, needle) == NULL) {
    ++failures;
    fprintf(stderr, "line %d: %s: the message \"%s\" does not name the function and \"%s\"\n", line,
            call, message, needle);
  }
}
/* The call runs before expect_failure is entered, so the last error read there belongs to it. The
   call must be written out directly, because its text gives the function name. */
#define FAILS(call, status, needle) expect_failure(#call, (call), status, needle, __LINE__)

/* A writable array, since mkdtemp replaces the trailing XXXXXX in place. It must be filled before
   path_in is used. */
static char dir[256];
static char out[300];

static void path_in(char* path, size_t size, const char* name) {
  snprintf(path, size, "%s/%s", dir, name);
}

/* The folder holds exactly out.png, with its old contents. */
static void expect_untouched(int line) {
  /* Starting empty makes a missing or unreadable out.png fail the comparison with "old". */
  char contents[64] = "";
  FILE* file = fopen(out, "rb");
  size_t n = 0;
  int entries = 0;
  DIR* folder = opendir(dir);
  struct dirent* entry;
  if (file != NULL) {
    n = fread(contents, 1, sizeof contents - 1, file);
    fclose(file);
  }
  contents[n] = '\0';
  if (strcmp(contents, "old") != 0) {
    ++failures;
    fprintf(stderr, "line %d: out.png holds \"%s\", not its old contents\n", line, contents);
  }
  while (folder != NULL && (entry = readdir(folder)) != NULL) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    /* The subdirectory made by bad_input_table is expected here as well; other names are reported
       as leftovers. */
    if (strcmp(entry->d_name, "out.png") != 0 && strcmp(entry->d_name, "folder") != 0) {
      ++failures;
      fprintf(stderr, "line %d: %s left behind\n", line, entry->d_name);
    }
    ++entries;
  }
  if (folder != NULL) closedir(folder);
  /* The two entries are out.png and folder, so this check holds only between their creation and
     the rmdir at the end of bad_input_table. A folder that cannot be opened gives 0 and fails too. */
  CHECK(entries == 2, "line %d: %d entries", line, entries);
}

static void write_old(void) {
  FILE* file = fopen(out, "wb");
  if (file != NULL) {
    fputs("old", file);
    fclose(file);
  }
}

/* Points this process's open temporary in the folder at /dev/full: the disk is full from now on. */
static int fill_the_disk(void) {
  /* Finds the writer's descriptor from outside: each link in /proc/self/fd names an open file, and
     the temporary is recognised by a path in dir whose file name starts with a dot. Returns 1 only
     if a descriptor was redirected. */
  DIR* fds = opendir("/proc/self/fd");
  struct dirent* entry;
  char link[300], target[512], prefix[300];
  int done = 0;
  snprintf(prefix, sizeof prefix, "%s/.", dir);
  while (fds != NULL && !done && (entry = readdir(fds)) != NULL) {
    ssize_t n;
    snprintf(link, sizeof link, "/proc/self/fd/%s", entry->d_name);
    /* readlink adds no terminator, so one byte is kept back for it. */
    n = readlink(link, target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (strncmp(target, prefix, strlen(prefix)) == 0) {
      const int full = open("/dev/full", O_WRONLY);
      const int fd = atoi(entry->d_name);
      /* dup2 keeps the descriptor number and changes what it refers to, so the writer goes on
         using its own number while its writes reach /dev/full and fail with ENOSPC. */
      done = full >= 0 && dup2(full, fd) == fd;
      if (full >= 0) close(full);
    }
  }
  if (fds != NULL) closedir(fds);
  return done;
}

/* Each handed-out row, kept for the comparison. */
typedef struct kept {
  vantor_png* png;
  /* One byte per pixel, 64 columns by 48 rows; row r starts at r * 64. */
  uint8_t pixels[64 * 48];
  int64_t rows;
} kept;

/* Copies the row before forwarding it, so the comparison has the pixels as handed out. The size
   test guards the fixed buffer, and a nonzero return refuses the row. */
static int keep_and_save(void* user, int64_t row, const uint8_t* pixels, size_t bytes) {
  kept* k = (kept*)user;
  if (bytes != 64 || row >= 48) return -1;
  memcpy(k->pixels + row * 64, pixels, bytes);
  k->rows = row + 1;
  return vantor_png_sink(k->png, row, pixels, bytes);
}

static void saves_a_picture(void) {
  vantor_aperture* spot = NULL;
  vantor_picture* picture = NULL;
  static kept k;
  char path[300];
  png_image image;
  static uint8_t back[64 * 48];
  /* Starts at a value no count can have, so an output left unset fails the check. */
  int64_t rows = -1;
  path_in(path, sizeof path, "saved.png");
  OK(vantor_aperture_gaussian(1.0, &spot));
  OK(vantor_picture_new(spot, 64, 4, 12, VANTOR_FIXED, VANTOR_GREY, &picture));
  OK(vantor_picture_paint_grey(picture, 3, 10, 30, 0.8));
  OK(vantor_picture_paint_grey(picture, 7, 5, 50, 0.4));
  /* The two lines a C host needs. */
  OK(vantor_png_open(path, 64, VANTOR_GREY8, 6, &k.png));
  OK(vantor_picture_finish(picture, 12, VANTOR_GREY8, keep_and_save, &k));
  OK(vantor_png_rows(k.png, &rows));
  CHECK(rows == 48, "%lld rows", (long long)rows);
  /* The file is read back only after the close, which puts the finished picture at path. */
  OK(vantor_png_close(k.png));

  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  CHECK(png_image_begin_read_from_file(&image, path) != 0, "%s", image.message);
  CHECK(image.width == 64 && image.height == 48, "%u x %u", image.width, image.height);
  /* libpng wants the output format chosen between reading the header and reading the pixels. */
  image.format = PNG_FORMAT_GRAY;
  CHECK(png_image_finish_read(&image, NULL, back, 64, NULL) != 0, "%s", image.message);
  CHECK(memcmp(back, k.pixels, sizeof back) == 0, "the pixels differ");
  /* Row 14, column 20 lies in a painted area; without this, two blank images would also match. */
  CHECK(k.pixels[64 * 14 + 20] > 100, "a blank picture");
  /* Must go before bad_input_table runs, as expect_untouched would report it as a leftover. */
  remove(path);
  vantor_picture_free(picture);
  vantor_aperture_free(spot);
}

static void bad_input_table(void) {
  /* Rows of 10 pixels, at one and at four bytes per pixel. */
  static const uint8_t grey[10], bgrx[40];
  vantor_png* png = NULL;
  vantor_png* missing = NULL;
  vantor_aperture* spot = NULL;
  vantor_picture* picture = NULL;
  int64_t rows = 0;
  char folder[300], nowhere[320];
  path_in(folder, sizeof folder, "folder");
  snprintf(nowhere, sizeof nowhere, "%s/missing/out.png", dir);
  mkdir(folder, 0700);
  write_old();

  FAILS(vantor_png_open(NULL, 10, VANTOR_GREY8, 6, &png), VANTOR_E_INVALID_ARGUMENT,
        "path is NULL");
  FAILS(vantor_png_open(out, 10, VANTOR_GREY8, 6, NULL), VANTOR_E_INVALID_ARGUMENT, "out is NULL");
  FAILS(vantor_png_open(out, 0, VANTOR_GREY8, 6, &png), VANTOR_E_INVALID_ARGUMENT,
        "columns 0 is not positive");
  CHECK(png == NULL, "*out set on failure");
  FAILS(vantor_png_open(out, 10, VANTOR_GREY8, 10, &png), VANTOR_E_INVALID_ARGUMENT,
        "compression level 10 is not 0 to 9");
  FAILS(vantor_png_open(out, 10, (vantor_layout)7, 6, &png), VANTOR_E_INVALID_ARGUMENT,
        "layout 7 is not");
  FAILS(vantor_png_open(folder, 10, VANTOR_GREY8, 6, &png), VANTOR_E_INVALID_ARGUMENT,
        "is a folder, not a regular file");
  FAILS(vantor_png_open("/dev/null", 10, VANTOR_GREY8, 6, &png), VANTOR_E_INVALID_ARGUMENT,
        "is a character device, not a regular file");
  /* Cleared so that a stale value cannot satisfy the ENOENT check. */
  errno = 0;
  FAILS(vantor_png_open(nowhere, 10, VANTOR_GREY8, 6, &missing), VANTOR_E_INVALID_ARGUMENT,
        "missing: No such file or directory");
  CHECK(errno == ENOENT, "errno %d", errno);
  CHECK(missing == NULL, "*out set on failure");
  expect_untouched(__LINE__);

  OK(vantor_png_open(out, 10, VANTOR_GREY8, 6, &png));
  FAILS(vantor_png_write(NULL, 0, grey, 10), VANTOR_E_INVALID_ARGUMENT, "png is NULL");
  FAILS(vantor_png_write(png, 0, NULL, 10), VANTOR_E_INVALID_ARGUMENT, "pixels is NULL");
  FAILS(vantor_png_write(png, 1, grey, 10), VANTOR_E_OUT_OF_RANGE,
        "row 1 is out of order: the next row is 0");
  FAILS(vantor_png_write(png, 0, grey, 9), VANTOR_E_INVALID_ARGUMENT, "row 0 has 9 bytes");
  FAILS(vantor_png_write(png, 0, bgrx, 40), VANTOR_E_INVALID_ARGUMENT, "(a row of Bgrx32)");
  /* This row is out of order too, so the expected text shows that the limit is tested first. */
  FAILS(vantor_png_write(png, 2147483647, grey, 10), VANTOR_E_OUT_OF_RANGE,
        "row 2147483647 is past the last row a PNG can hold (2147483646)");
  /* Row 0 is still accepted: the refused writes neither advanced the writer nor broke it. */
  OK(vantor_png_write(png, 0, grey, 10));
  FAILS(vantor_png_write(png, 0, grey, 10), VANTOR_E_OUT_OF_RANGE,
        "row 0 is out of order: the next row is 1");
  FAILS(vantor_png_rows(NULL, &rows), VANTOR_E_INVALID_ARGUMENT, "png is NULL");
  FAILS(vantor_png_rows(png, NULL), VANTOR_E_INVALID_ARGUMENT, "rows is NULL");
  OK(vantor_png_rows(png, &rows));
  CHECK(rows == 1, "%lld rows", (long long)rows);
  /* Discarding after a written row must still leave the old out.png; NULL is accepted as well. */
  vantor_png_discard(png);
  vantor_png_discard(NULL);
  expect_untouched(__LINE__);

  /* A picture's rows of another layout: the sink refuses the first, the hand-out stops. */
  OK(vantor_aperture_gaussian(1.0, &spot));
  OK(vantor_picture_new(spot, 10, 2, 1, VANTOR_FLOAT, VANTOR_GREY, &picture));
  /* An RGB24 row of 10 columns needs 30 bytes, while the picture hands out 10 grey ones. */
  OK(vantor_png_open(out, 10, VANTOR_RGB24, 1, &png));
  FAILS(vantor_picture_finish(picture, 3, VANTOR_GREY8, vantor_png_sink, png), VANTOR_E_SINK,
        "the row sink returned 1 for row 0");
  FAILS(vantor_png_close(NULL), VANTOR_E_INVALID_ARGUMENT, "png is NULL");
  FAILS(vantor_png_close(png), VANTOR_E_STATE, "no row was written"); /* and freed */
  vantor_picture_free(picture);
  vantor_aperture_free(spot);
  expect_untouched(__LINE__);

  /* A full disk: the close says so, errno too, and puts nothing in place. */
  OK(vantor_png_open(out, 10, VANTOR_GREY8, 6, &png));
  /* Must follow the open, which creates the temporary, and precede the close, which has to meet
     the error. */
  CHECK(fill_the_disk(), "no temporary open in %s", dir);
  /* This small write still succeeds; the failure surfaces at the close. */
  OK(vantor_png_write(png, 0, grey, 10));
  errno = 0;
  FAILS(vantor_png_close(png), VANTOR_E_STATE, "cannot write the file: No space left on device");
  CHECK(errno == ENOSPC, "errno %d", errno);
  expect_untouched(__LINE__);
  /* Only after the last expect_untouched, which counts this entry, and before main removes dir,
     which must be empty by then. */
  rmdir(folder);
}

int main(void) {
  const char* tmp = getenv("TMPDIR");
  snprintf(dir, sizeof dir, "%s/vantor_c_png_XXXXXX", tmp != NULL ? tmp : "/tmp");
  if (mkdtemp(dir) == NULL) {
    perror("mkdtemp");
    return 1;
  }
  path_in(out, sizeof out, "out.png");
  saves_a_picture();
  bad_input_table();
  remove(out);
  rmdir(dir);
  if (failures != 0) {
    fprintf(stderr, "%d failures\n", failures);
    return 1;
  }
  printf("vantor_c_png_tests: all passed\n");
  return 0;
}
