/* What every floor that answers with a page shares: the page bytes captured
   from the program (PAGE_HEADER, made by bench/capture_page.py) printed around
   a local clock reading, in one write, as the program prints them. */
#ifndef PAGE_FLOOR_H
#define PAGE_FLOOR_H

#include <unistd.h>

#include <string.h>
#include <time.h>

#include PAGE_HEADER

static struct tm read_local_clock(void) {
  const time_t now = time(NULL);
  struct tm local;
  localtime_r(&now, &local);
  return local;
}

static char* put_digits(char* at, int value, int count) {
  for (int i = count - 1; i >= 0; --i, value /= 10) at[i] = (char)('0' + value % 10);
  return at + count;
}

/* "YYYY/MM/DD" and "HH:MM:SS", as the records and the page foot hold them. */
static void format_date(char* out, const struct tm* clock) {
  char* at = put_digits(out, clock->tm_year + 1900, 4);
  *at++ = '/';
  at = put_digits(at, clock->tm_mon + 1, 2);
  *at++ = '/';
  put_digits(at, clock->tm_mday, 2);
}

static void format_time(char* out, const struct tm* clock) {
  char* at = put_digits(out, clock->tm_hour, 2);
  *at++ = ':';
  at = put_digits(at, clock->tm_min, 2);
  *at++ = ':';
  put_digits(at, clock->tm_sec, 2);
}

static void write_all(const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = write(STDOUT_FILENO, bytes, size);
    if (n <= 0) return;
    bytes += n;
    size -= (size_t)n;
  }
}

static void write_page(const struct tm* clock) {
  static char
      page[PAGE_BEFORE_DATE_SIZE + 10 + PAGE_BETWEEN_DATE_AND_TIME_SIZE + 8 + PAGE_AFTER_TIME_SIZE];
  char* at = page;
  memcpy(at, PAGE_BEFORE_DATE, PAGE_BEFORE_DATE_SIZE);
  at += PAGE_BEFORE_DATE_SIZE;
  format_date(at, clock);
  at += 10;
  memcpy(at, PAGE_BETWEEN_DATE_AND_TIME, PAGE_BETWEEN_DATE_AND_TIME_SIZE);
  at += PAGE_BETWEEN_DATE_AND_TIME_SIZE;
  format_time(at, clock);
  at += 8;
  memcpy(at, PAGE_AFTER_TIME, PAGE_AFTER_TIME_SIZE);
  at += PAGE_AFTER_TIME_SIZE;
  write_all(page, (size_t)(at - page));
}

#endif
