#include "engine/clock/stamps.h"

#include <cstdio>

#include "platform/platform.h"

void two_digits(char* out, int number) {
  std::snprintf(out, 12, number < 10 ? "0%i" : "%i", number);
}

void make_stamps(char* date_text, char* time_text) {
  const ClockReading now = platform->read_clock();
  char month[12], day[12], hour[12], minute[12], second[12];
  two_digits(month, now.month);
  two_digits(day, now.day);
  two_digits(hour, now.hour);
  two_digits(minute, now.minute);
  two_digits(second, now.second);
  // The year is plain decimal: never zero-filled.
  std::snprintf(date_text, DATE_TEXT_SIZE, "%i/%s/%s", now.year, month, day);
  std::snprintf(time_text, TIME_TEXT_SIZE, "%s:%s:%s", hour, minute, second);
}
