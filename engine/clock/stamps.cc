#include "engine/clock/stamps.h"

#include <cstdio>

#include "platform/platform.h"

namespace {

// Writes two digits of a clock field (always below 100) and returns the next position.
char* put_two_digits(char* out, int number) {
  out[0] = static_cast<char>('0' + number / 10 % 10);
  out[1] = static_cast<char>('0' + number % 10);
  return out + 2;
}

}  // namespace

void two_digits(char* out, int number) {
  std::snprintf(out, 12, number < 10 ? "0%i" : "%i", number);
}

void make_stamps(char* date_text, char* time_text) {
  const ClockReading now = platform->read_clock();
  // The year is plain decimal, never zero-filled.
  int length = std::snprintf(date_text, DATE_TEXT_SIZE, "%i", now.year);
  if (length < 0 || length > 4) length = 4;  // a five-digit year would not fit the field
  char* at = date_text + length;
  *at++ = '/';
  at = put_two_digits(at, now.month);
  *at++ = '/';
  at = put_two_digits(at, now.day);
  *at = '\0';
  at = put_two_digits(time_text, now.hour);
  *at++ = ':';
  at = put_two_digits(at, now.minute);
  *at++ = ':';
  at = put_two_digits(at, now.second);
  *at = '\0';
}
