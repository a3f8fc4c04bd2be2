/* The visit record both visit floors store: the seven fields fitted as the
   programs fit them (leading blanks skipped, bytes outside 0x20..0x7B dropped,
   cut or padded with blanks to the field's width). */
#ifndef VISIT_RECORD_H
#define VISIT_RECORD_H

#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { VISIT_FIELD_COUNT = 7, VISIT_RECORD_LENGTH = 219 };
static const int VISIT_WIDTHS[VISIT_FIELD_COUNT] = {10, 8, 40, 40, 40, 40, 40};
static const char* const VISIT_VARIABLES[VISIT_FIELD_COUNT] = {
    NULL, NULL, "REMOTE_HOST", "REMOTE_ADDR", "REMOTE_USER", "REMOTE_IDENT", "HTTP_USER_AGENT"};

static void fit_text(char* out, const char* text, int width) {
  memset(out, ' ', (size_t)width);
  if (text == NULL) return;
  while (*text == ' ') ++text;
  for (int copied = 0; *text != '\0' && copied < width; ++text) {
    const unsigned char byte = (unsigned char)*text;
    if (byte >= 0x20 && byte <= 0x7B) out[copied++] = (char)byte;
  }
}

/* fields[i] points at the fitted text of field i inside record (deletion flag first). */
static void build_visit_record(char* record, const char* date, const char* time_of_day,
                               char* fields[VISIT_FIELD_COUNT]) {
  record[0] = ' ';
  char* at = record + 1;
  for (int i = 0; i < VISIT_FIELD_COUNT; ++i) {
    const char* text = i == 0 ? date : i == 1 ? time_of_day : getenv(VISIT_VARIABLES[i]);
    fit_text(at, text, VISIT_WIDTHS[i]);
    fields[i] = at;
    at += VISIT_WIDTHS[i];
  }
}

#endif
