// Dates as the front program stamps them, checked for shape and turned into
// day numbers, and day numbers written back as dates. (Times: calendar.h.)
#include "engine/clock/calendar.h"

namespace {

[[nodiscard]] bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The digits at text[at..at+count), or -1 when one is not a digit.
[[nodiscard]] int digits(std::string_view text, std::size_t at, std::size_t count) {
  // The caller vouches that at + count lies within text. The -1 needs no test of its own in
  // is_calendar_date, since it falls below the lowest year, month and day.
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!is_digit(text[i])) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

[[nodiscard]] bool leap_year(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

[[nodiscard]] int month_length(int year, int month) {
  constexpr int LENGTHS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must already be 1 to 12, as it indexes the table; is_calendar_date tests it before
  // calling.
  return month == 2 && leap_year(year) ? 29 : LENGTHS[month - 1];
}

// Days from 1970/01/01 of a civil date (H. Hinnant's days_from_civil).
[[nodiscard]] long days_from_civil(int year, int month, int day) {
  // Years are counted from March, which puts the leap day last: January 1970 belongs to 1969 here.
  const int y = month <= 2 ? year - 1 : year;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long year_of_era = y - era * 400;
  // March becomes month 0, and (153 * month + 2) / 5 gives the days before it: 0 for March, 31 for
  // April, 61 for May.
  const long day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// This is -25567, and subtracting it makes 1900/01/01 day 0 and 2099/12/31 day 73048.
const long EPOCH_OFFSET = days_from_civil(FIRST_YEAR, 1, 1);

}  // namespace

bool is_calendar_date(std::string_view text) {
  if (text.size() != DATE_TEXT_LENGTH || text[4] != '/' || text[7] != '/') return false;
  const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
  return year >= FIRST_YEAR && year <= LAST_YEAR && month >= 1 && month <= 12 && day >= 1 &&
         day <= month_length(year, month);
}

DateMemoSet date_memo[DATE_MEMO_SETS];

// Only good dates are remembered, so a malformed one is judged anew each time. A null set means
// the text has no usable key.
bool judge_calendar_date(const unsigned char* text, std::uint64_t key, DateMemoSet* set) {
  const bool good = is_calendar_date({reinterpret_cast<const char*>(text), DATE_TEXT_LENGTH});
  if (good && set != nullptr) {
    // A set already full leaves this date to the rule each time it comes.
    for (std::uint64_t& way : set->keys) {
      if (way == 0) {
        way = key;
        // Without this stop one date would take every free way of its set.
        break;
      }
    }
  }
  return good;
}

std::uint32_t parse_date(std::string_view text) {
  if (!is_calendar_date(text)) return NO_DAY;
  const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
  return static_cast<std::uint32_t>(days_from_civil(year, month, day) - EPOCH_OFFSET);
}

void format_date(std::uint32_t day, char* out) {
  // H. Hinnant's civil_from_days.
  const long z = static_cast<long>(day) + EPOCH_OFFSET + 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long day_of_era = z - era * 146097;
  // The corrections take out the leap days so that 365 divides evenly. On an era's last day,
  // 146096, they give 145999 / 365 = 399; without the final term it would be 400.
  const long year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Inverts the month formula: day 30 gives 152 / 153 = 0, March, and day 31 gives 157 / 153 = 1,
  // April.
  const long mp = (5 * day_of_year + 2) / 153;
  const long d = day_of_year - (153 * mp + 2) / 5 + 1;
  const long m = mp < 10 ? mp + 3 : mp - 9;
  const long y = year_of_era + era * 400 + (m <= 2 ? 1 : 0);
  const long parts[3] = {y, m, d};
  const std::size_t widths[3] = {4, 2, 2};
  std::size_t at = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) out[at++] = '/';
    long value = parts[i];
    // Filled from the right, so short values get leading zeros: month 6 becomes 06.
    for (std::size_t k = widths[i]; k > 0; --k) {
      out[at + k - 1] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    at += widths[i];
  }
}
