/* Floor of a visit: the durable append a visit needs, then the front program's page.
   Open the visitor file, take the header lock (without it concurrent visits would share
   a record number), read the count, write the record and the end marker in one write,
   fdatasync, write the header with the new count and date, fdatasync, close, print. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <unistd.h>

#include "page_floor.h"
#include "visit_record.h"

enum { HEADER_SIZE = 32 };

static uint32_t get_u32(const unsigned char *at) {
  return at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}
static uint32_t get_u16(const unsigned char *at) { return at[0] | (uint32_t)at[1] << 8; }
static void put_u32(unsigned char *at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = (unsigned char)(value >> (8 * i));
}

int main(void) {
  const struct tm clock = read_local_clock();
  char date[11], time_of_day[9];
  format_date(date, &clock);
  date[10] = '\0';
  format_time(time_of_day, &clock);
  time_of_day[8] = '\0';
  char record[VISIT_RECORD_LENGTH + 2];
  char *fields[VISIT_FIELD_COUNT];
  build_visit_record(record, date, time_of_day, fields);
  record[VISIT_RECORD_LENGTH] = 0x0D;
  record[VISIT_RECORD_LENGTH + 1] = 0x1A;

  const int file = open("QUILLANT.DBF", O_RDWR | O_CLOEXEC);
  if (file < 0) return 1;
  struct flock header_lock = {.l_type = F_WRLCK, .l_whence = SEEK_SET, .l_len = HEADER_SIZE};
  if (fcntl(file, F_OFD_SETLKW, &header_lock) != 0) return 1;
  unsigned char header[HEADER_SIZE];
  if (pread(file, header, HEADER_SIZE, 0) != HEADER_SIZE) return 1;
  uint32_t count = get_u32(header + 4);
  const off_t at = (off_t)get_u16(header + 8) + (off_t)count * get_u16(header + 10);
  if (pwrite(file, record, sizeof record, at) != (ssize_t)sizeof record) return 1;
  if (fdatasync(file) != 0) return 1;
  header[1] = (unsigned char)(clock.tm_year + 1900 < 2000 ? clock.tm_year : clock.tm_year - 100);
  header[2] = (unsigned char)(clock.tm_mon + 1);
  header[3] = (unsigned char)clock.tm_mday;
  put_u32(header + 4, ++count);
  if (pwrite(file, header, HEADER_SIZE, 0) != HEADER_SIZE) return 1;
  if (fdatasync(file) != 0) return 1;
  close(file);
  write_page(&clock);
  return 0;
}
