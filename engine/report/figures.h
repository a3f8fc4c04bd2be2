// The report's figures, kept in fixed process-wide tables while the records
// stream past, and the procedures that fill them. Internal to engine/report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/clock/calendar.h"
#include "engine/report/platform_family.h"
#include "engine/report/robot_names.h"
#include "engine/report/text_values.h"
#include "engine/report/top_counts.h"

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
  // The period just before, as long as from_day..to_day: its days feed only the per-day
  // counts, for the change the headline shows. from_day when there is none.
  std::uint32_t earlier_day;
  // Files read by their layout: a seed file's people, robots and platforms rest on
  // the first 40 characters of the browser text, a wide file's on the whole AGENT.
  std::size_t seed_files, wide_files;
  // Robots of wide files by the classifier's name (valid until close_agent_classes);
  // past the table, "other robots".
  struct NamedCount {
    std::string_view name;
    std::uint64_t visits;
  } named_robots[ROBOT_KIND_LIMIT];
  std::size_t named_robot_count;
  // Of the wide files' people: visits with no PAGE, and those whose REFERRER is
  // empty (direct) or of the site's own hosts, not ranked as referring sites.
  std::uint64_t without_page, direct, own_site;
};
extern VisitFigures visit_figures;

void reset_figures();
// One more robot visit of a wide file, by the classifier's name.
void count_named_robot(std::string_view name);
// Counts only the records dated from..to (each a day, or NO_DAY: open); the days
// earlier..from-1 (earlier: NO_DAY for none) count only per day.
void count_only_range(std::uint32_t from, std::uint32_t to, std::uint32_t earlier);
// The per-day sums over first..last (NO_DAY first: none).
struct DaySums {
  std::uint64_t visits, visitors, robots;
};
[[nodiscard]] DaySums day_sums(std::uint32_t first, std::uint32_t last);
// The platforms with visits, ranked as top_entries ranks (at most PlatformFamily::COUNT).
std::size_t platform_entries(TopEntry* out);
// The robots by name, ranked the same way (at most ROBOT_KIND_LIMIT).
std::size_t robot_entries(TopEntry* out);
// The days the per-day figures show for a `days` option (0: all), within the
// days of the records: *first..*last, or NO_DAY both when no record has a good date.
void shown_day_range(std::uint32_t days, std::uint32_t* first, std::uint32_t* last);

// The headline: the period's visits with a good date and time, its visitors
// (each day's distinct people, summed), the people's share in tenths of a
// percent, and the same for the period just before when there is one.
struct Headline {
  std::uint64_t visits, visitors, people_tenths;
  bool compared;
  std::uint32_t previous_first, previous_last;
  DaySums previous;
};
[[nodiscard]] Headline headline_figures();
