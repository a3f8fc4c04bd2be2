// The report's figures, kept in fixed process-wide tables while the records
// stream past, and the procedures that fill them. Internal to engine/report.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/report/platform_family.h"
#include "engine/report/robot_names.h"
#include "engine/report/text_values.h"
#include "engine/report/top_counts.h"

// Dates are counted as days from 1900/01/01; later than 2099/12/31 is out of shape.
constexpr int FIRST_YEAR = 1900;
constexpr int LAST_YEAR = 2099;
constexpr std::uint32_t DAY_COUNT = 73049;
constexpr std::uint32_t NO_DAY = 0xFFFFFFFFu;
constexpr std::size_t DATE_TEXT_LENGTH = 10;  // YYYY/MM/DD
constexpr std::size_t HOURS = 24;
constexpr std::size_t WEEKDAYS = 7;  // Monday first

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

// ---- Distinct visitors per day ------------------------------------------
void reset_visitor_set();
// True when (day, visitor) was not seen before.
[[nodiscard]] bool add_visitor(std::uint32_t day, std::uint64_t visitor_hash);
// add_visitor for each of a run, in order, counting the new ones into
// new_per_day[day]; each slot is fetched from memory some visitors ahead.
struct DayVisitor {
  std::uint32_t day;
  std::uint64_t hash;
};
void add_visitors(const DayVisitor* visitors, std::size_t count, std::uint32_t* new_per_day);
// Records counted after their day's entries had to be dropped (0: every count exact).
[[nodiscard]] std::uint64_t visitor_recount_records();
// The visitor of an address and a browser text, from the hash_text of each.
// Not symmetric, so an address that is another's browser text makes another visitor.
[[nodiscard]] inline std::uint64_t hash_visitor(std::uint64_t address_hash,
                                                std::uint64_t browser_hash) {
  std::uint64_t hash = (address_hash ^ (browser_hash >> 1)) * 0x9E3779B97F4A7C15ull;
  hash ^= browser_hash;
  hash ^= hash >> 31;
  return hash * 0xBF58476D1CE4E5B9ull;
}

// ---- The figures --------------------------------------------------------
constexpr std::size_t TOP_FIELDS = static_cast<std::size_t>(TopField::COUNT);
struct VisitFigures {
  std::uint64_t total;                // live records counted, skipped ones included
  std::uint64_t deleted;              // records marked deleted: counted here, charted nowhere
  std::uint64_t skipped;              // live records whose date or time has the wrong shape
  std::uint32_t first_day, last_day;  // NO_DAY when no record has a good date
  std::uint64_t per_hour[HOURS];
  std::uint64_t per_weekday[WEEKDAYS];
  std::uint64_t per_platform[static_cast<std::size_t>(PlatformFamily::COUNT)];  // people only
  std::uint32_t day_visits[DAY_COUNT];
  std::uint32_t day_visitors[DAY_COUNT];  // distinct people
  std::uint32_t day_robots[DAY_COUNT];
  std::size_t file_count;
  std::uint64_t spooled;  // of total: visits waiting in a spool, not yet in their file
  std::uint64_t people, robots;          // the visits charted, told apart
  std::uint64_t per_robot[ROBOT_KIND_LIMIT];
  std::uint64_t not_given[TOP_FIELDS];   // blank or "No Entry"
  std::uint64_t excluded;                // live records of an address left out
  std::uint64_t left_out;                // live records outside the range asked for
  bool ranged;                           // only from_day..to_day are counted
  std::uint32_t from_day, to_day;
};
extern VisitFigures visit_figures;

void reset_figures();
// Counts only the records dated from..to (each a day, or NO_DAY: open).
void count_only_range(std::uint32_t from, std::uint32_t to);
// The platforms with visits, ranked as top_entries ranks (at most PlatformFamily::COUNT).
std::size_t platform_entries(TopEntry* out);
// The robots by name, ranked the same way (at most ROBOT_KIND_LIMIT).
std::size_t robot_entries(TopEntry* out);
// The days the per-day figures show for a `days` option (0: all), within the
// days of the records: *first..*last, or NO_DAY both when no record has a good date.
void shown_day_range(std::uint32_t days, std::uint32_t* first, std::uint32_t* last);
