// The one rule for the DATE and TIME that records hold, for every reader: the
// report's calendar, check's stamp shapes, the tool's date options.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// Dates are counted as days from 1900/01/01; later than 2099/12/31 is out of shape.
constexpr int FIRST_YEAR = 1900;
constexpr int LAST_YEAR = 2099;
constexpr std::uint32_t DAY_COUNT = 73049;
constexpr std::uint32_t NO_DAY = 0xFFFFFFFFu;
constexpr std::size_t DATE_TEXT_LENGTH = 10;  // YYYY/MM/DD
constexpr std::size_t HOURS = 24;
constexpr std::size_t WEEKDAYS = 7;  // Monday first

// "YYYY/MM/DD", a day of the calendar FIRST_YEAR..LAST_YEAR.
[[nodiscard]] bool is_calendar_date(std::string_view text);
// is_calendar_date of the DATE_TEXT_LENGTH bytes at text, remembered: a file holds a
// few thousand dates at most. Inline, so that most records cost a look in the memo.
[[nodiscard]] inline bool known_calendar_date(const unsigned char* text);
// Day number of a "YYYY/MM/DD" date of the calendar, else NO_DAY.
[[nodiscard]] std::uint32_t parse_date(std::string_view text);
// Hour of a "HH:MM:SS" time of the clock, else -1. Inline: every record has one.
[[nodiscard]] inline int parse_time(std::string_view text) {
  if (text.size() != 8) return -1;
  // A word at a time, text[0] in the low byte: the colons made zeros, then every byte a digit.
  static_assert(std::endian::native == std::endian::little);
  constexpr std::uint64_t COLONS = 0x00003A00003A0000ull, COLON_BYTES = 0x0000FF0000FF0000ull;
  constexpr std::uint64_t ZEROS = 0x3030303030303030ull, HIGH_NIBBLES = 0xF0F0F0F0F0F0F0F0ull;
  // The tens of minutes and seconds: adding 0x4A sets bit 7 from '6' up.
  constexpr std::uint64_t TENS_BIAS = 0x004A00004A000000ull, TENS_HIGH = 0x0080000080000000ull;
  std::uint64_t word;
  std::memcpy(&word, text.data(), 8);
  const std::uint64_t digits = (word & ~COLON_BYTES) | (ZEROS & COLON_BYTES);
  // A digit's high nibble is 3 before and after adding 6 to its low one.
  const bool shaped = (word & COLON_BYTES) == COLONS && (digits & HIGH_NIBBLES) == ZEROS &&
                      ((digits + 0x0606060606060606ull) & HIGH_NIBBLES) == ZEROS &&
                      ((digits + TENS_BIAS) & TENS_HIGH) == 0;
  const int hour = static_cast<int>(word & 0x0F) * 10 + static_cast<int>(word >> 8 & 0x0F);
  return shaped && hour <= 23 ? hour : -1;
}
// 0 = Monday.
[[nodiscard]] inline std::size_t weekday_of(std::uint32_t day) {
  return day % WEEKDAYS;  // 1900/01/01 was a Monday
}
// Writes the day as YYYY/MM/DD into out (DATE_TEXT_LENGTH bytes, no terminator).
void format_date(std::uint32_t day, char* out);

// The dates judged good, four ways to a set of one half cache line: room for the
// days of some 40 years (with a quarter of the sets, a file of 20 years' dates in
// random order missed the memo on 45% of its records; 3% now). A date with both
// slashes in place is the eight other bytes, one word; a word of NULs is no such
// date, so zero marks a free way. Never cleared: the rule is pure.
constexpr unsigned DATE_MEMO_BITS = 12;
constexpr std::size_t DATE_MEMO_SETS = std::size_t{1} << DATE_MEMO_BITS, DATE_MEMO_WAYS = 4;
struct alignas(32) DateMemoSet {
  std::uint64_t keys[DATE_MEMO_WAYS];
};
extern DateMemoSet date_memo[DATE_MEMO_SETS];
[[nodiscard]] inline std::size_t date_memo_set(std::uint64_t key) {
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - DATE_MEMO_BITS));
}
// Where a date's first eight bytes, read as one word, hold its two slashes.
constexpr std::uint64_t DATE_SLASHES = 0x2F00002F00000000ull;
constexpr std::uint64_t DATE_SLASH_BYTES = 0xFF0000FF00000000ull;
// The rule itself, for a date the memo does not hold; remembers it when good.
[[nodiscard]] bool judge_calendar_date(const unsigned char* text, std::uint64_t key,
                                       DateMemoSet* set);

// "YYYY/MM/" of a date's first eight bytes, with the day's two digits in place of
// its two slashes: the memo's key. Only for a date whose slashes stand in place.
[[nodiscard]] inline std::uint64_t date_memo_key(const unsigned char* text) {
  static_assert(DATE_TEXT_LENGTH == 8 + 2);
  std::uint64_t head;
  std::uint16_t tail;
  std::memcpy(&head, text, 8);
  std::memcpy(&tail, text + 8, 2);
  return (head & ~DATE_SLASH_BYTES) | (std::uint64_t{tail & 0xFFu} << 32) |
         (std::uint64_t{tail} >> 8 << 56);
}
[[nodiscard]] inline bool date_memo_holds(const DateMemoSet& set, std::uint64_t key) {
  return (set.keys[0] == key) | (set.keys[1] == key) | (set.keys[2] == key) | (set.keys[3] == key);
}

inline bool known_calendar_date(const unsigned char* text) {
  std::uint64_t head;
  std::memcpy(&head, text, 8);
  const std::uint64_t key = date_memo_key(text);
  // Ten bytes that are no date can read as key 0, a free way: the rule judges them.
  if ((head & DATE_SLASH_BYTES) != DATE_SLASHES || key == 0) {
    return judge_calendar_date(text, 0, nullptr);
  }
  DateMemoSet& set = date_memo[date_memo_set(key)];
  return date_memo_holds(set, key) || judge_calendar_date(text, key, &set);
}
