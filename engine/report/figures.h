// The report's figures, kept in fixed process-wide tables while the records
// stream past, and the procedures that fill them. Internal to engine/report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/report/platform_family.h"

// Dates are counted as days from 1900/01/01; later than 2099/12/31 is out of shape.
constexpr int FIRST_YEAR = 1900;
constexpr int LAST_YEAR = 2099;
constexpr std::uint32_t DAY_COUNT = 73049;
constexpr std::uint32_t NO_DAY = 0xFFFFFFFFu;
constexpr std::size_t DATE_TEXT_LENGTH = 10;  // YYYY/MM/DD
constexpr std::size_t HOURS = 24;
constexpr std::size_t WEEKDAYS = 7;  // Monday first
constexpr std::size_t TOP_COUNT = 10;
constexpr std::size_t TEXT_LIMIT = 40;  // the widest stored field

// A text field's value as the pages show it: up to its first NUL, trailing blanks removed.
[[nodiscard]] std::string_view stored_text(const unsigned char* bytes, std::size_t width);
// Day number of a "YYYY/MM/DD" date of the calendar, else NO_DAY.
[[nodiscard]] std::uint32_t parse_date(std::string_view text);
// Hour of a "HH:MM:SS" time of the clock, else -1.
[[nodiscard]] int parse_time(std::string_view text);
// 0 = Monday.
[[nodiscard]] std::size_t weekday_of(std::uint32_t day);
// Writes the day as YYYY/MM/DD into out (DATE_TEXT_LENGTH bytes, no terminator).
void format_date(std::uint32_t day, char* out);

// A 64-bit hash of a text of at most TEXT_LIMIT bytes (longer ones: their first TEXT_LIMIT).
[[nodiscard]] std::uint64_t hash_text(std::string_view text, std::uint64_t seed = 0);

// ---- Distinct visitors per day ------------------------------------------
void reset_visitor_set();
// True when (day, visitor) was not seen before.
[[nodiscard]] bool add_visitor(std::uint32_t day, std::uint64_t visitor_hash);
// Records counted after their day's entries had to be dropped (0: every count exact).
[[nodiscard]] std::uint64_t visitor_recount_records();
// The visitor of an address and a browser text, from the hash_text of each.
[[nodiscard]] std::uint64_t hash_visitor(std::uint64_t address_hash, std::uint64_t browser_hash);

// ---- Bounded counting of texts ------------------------------------------
enum class TopField : std::size_t { ADDRESS, HOST, USER, COUNT };
struct TopEntry {
  std::string_view text;
  std::uint64_t count;
};
void reset_top_counts();
// Counts a text of at most TEXT_LIMIT bytes; hash is its hash_text.
void count_text(TopField field, std::string_view text, std::uint64_t hash);
// Up to TOP_COUNT entries by count, ties in byte order of the text; returns how many.
std::size_t top_entries(TopField field, TopEntry* out);
// Visits whose text found no room once the table was full: not ranked.
[[nodiscard]] std::uint64_t untracked_count(TopField field);

// ---- The figures --------------------------------------------------------
struct VisitFigures {
  std::uint64_t total;                // live records, skipped ones included
  std::uint64_t deleted;              // records marked deleted: counted here, charted nowhere
  std::uint64_t skipped;              // live records whose date or time has the wrong shape
  std::uint32_t first_day, last_day;  // NO_DAY when no record has a good date
  std::uint64_t per_hour[HOURS];
  std::uint64_t per_weekday[WEEKDAYS];
  std::uint64_t per_platform[static_cast<std::size_t>(PlatformFamily::COUNT)];
  std::uint32_t day_visits[DAY_COUNT];
  std::uint32_t day_visitors[DAY_COUNT];
  std::size_t file_count;
};
extern VisitFigures visit_figures;

void reset_figures();
// Counts one record image: the flag, then the schema's fields at their widths.
void count_record(const unsigned char* image);
// The platforms with visits, ranked as top_entries ranks (at most PlatformFamily::COUNT).
std::size_t platform_entries(TopEntry* out);
// The days the per-day figures show for a `days` option: *first..*last, or
// first > last (NO_DAY) when no record has a good date.
void shown_day_range(std::uint32_t days, std::uint32_t* first, std::uint32_t* last);
