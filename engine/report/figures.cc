// The fixed tables of the figures, and the rankings read from them.
#include "engine/report/figures.h"

#include <cstring>

#include "engine/report/address_facts.h"
#include "engine/report/visitor_set.h"

VisitFigures visit_figures;

namespace {

// The figures start zero, as static storage does: the first report of a
// process clears nothing, and so touches only the days it counts.
bool figures_counted = false;

}  // namespace

// From the second call on, the range set by count_only_range is wiped along with the counts, so
// the range has to be set after this call, not before it.
void reset_figures() {
  if (figures_counted) std::memset(static_cast<void*>(&visit_figures), 0, sizeof visit_figures);
  figures_counted = true;
  // Day 0 is a real day, so zero cannot stand for "none yet"; NO_DAY lies above every day, which
  // lets the first dated record lower first_day with a plain comparison.
  visit_figures.first_day = visit_figures.last_day = NO_DAY;
  reset_visitor_set();
  reset_top_counts();
  reset_address_facts();
}

namespace {

// ROBOT_KIND_LIMIT, one past the last slot, stands for "not found".
[[nodiscard]] std::size_t named_robot_slot(std::string_view name) {
  VisitFigures& figures = visit_figures;
  for (std::size_t at = 0; at < figures.named_robot_count; ++at) {
    if (figures.named_robots[at].name == name) return at;
  }
  return ROBOT_KIND_LIMIT;
}

}  // namespace

// Only the view is stored, not the characters, so the name's text must outlive the figures' use of
// it. A name that already has a slot keeps counting there even when the table is full.
void count_named_robot(std::string_view name) {
  VisitFigures& figures = visit_figures;
  std::size_t at = named_robot_slot(name);
  // The last slot is kept for the names past the table, once it is taken too.
  if (at == ROBOT_KIND_LIMIT && figures.named_robot_count >= ROBOT_KIND_LIMIT - 1) {
    name = "other robots";
    at = named_robot_slot(name);
  }
  // The first visit folded into "other robots" finds no slot and takes the last one,
  // ROBOT_KIND_LIMIT - 1; later ones find it there, so the count never passes the table's size.
  if (at == ROBOT_KIND_LIMIT) {
    at = figures.named_robot_count++;
    figures.named_robots[at] = {name, 0};
  }
  ++figures.named_robots[at].visits;
}

// With both ends open, ranged stays false and the day bounds are not tested, so a record with no
// good date is counted as skipped rather than left out.
void count_only_range(std::uint32_t from, std::uint32_t to, std::uint32_t earlier) {
  visit_figures.ranged = from != NO_DAY || to != NO_DAY;
  visit_figures.from_day = from == NO_DAY ? 0 : from;
  visit_figures.to_day = to == NO_DAY ? DAY_COUNT - 1 : to;
  // An earlier_day equal to from_day means there is no period before; headline_figures and
  // shown_day_range both test for it.
  visit_figures.earlier_day = earlier == NO_DAY ? visit_figures.from_day : earlier;
}

// Both ends are included, and a last before first gives zeros. The sums are 64-bit although each
// day's count is 32-bit.
DaySums day_sums(std::uint32_t first, std::uint32_t last) {
  DaySums sums = {0, 0, 0};
  for (std::uint32_t day = first; first != NO_DAY && day <= last; ++day) {
    sums.visits += visit_figures.day_visits[day];
    sums.visitors += visit_figures.day_visitors[day];
    sums.robots += visit_figures.day_robots[day];
  }
  return sums;
}

// With from_day 100, earlier_day 70 and a first counted visit on day 103, one visit anywhere in
// days 70 to 99 moves *first back to 100, so the quiet days 100 to 102 show as zeros. Without such
// a visit the range starts at 103.
void shown_day_range(std::uint32_t days, std::uint32_t* first, std::uint32_t* last) {
  *first = visit_figures.first_day;
  *last = visit_figures.last_day;
  if (*last == NO_DAY || days == 0) return;
  // The whole of the last `days` days, unless the site's first visit came within them.
  const std::uint32_t from = visit_figures.from_day;
  if (from < *first && visit_figures.earlier_day < from &&
      day_sums(visit_figures.earlier_day, from - 1).visits > 0) {
    *first = from;
  }
}

Headline headline_figures() {
  const VisitFigures& figures = visit_figures;
  Headline headline = {};
  // Not figures.total, which also holds the skipped records.
  headline.visits = figures.people + figures.robots;
  headline.visitors = day_sums(figures.first_day, figures.last_day).visitors;
  if (headline.visits > 0) {
    // Adding half the divisor rounds to the nearest tenth: 2 people of 3 visits give (2000 + 1) /
    // 3 = 667, or 66.7%.
    headline.people_tenths = (figures.people * 1000 + headline.visits / 2) / headline.visits;
  }
  // A from_day above earlier_day is at least 1, so from_day - 1 below cannot wrap.
  headline.compared = figures.ranged && figures.earlier_day < figures.from_day;
  if (headline.compared) {
    headline.previous_first = figures.earlier_day;
    headline.previous_last = figures.from_day - 1;
    headline.previous = day_sums(headline.previous_first, headline.previous_last);
  }
  return headline;
}

namespace {

// Inserts entry into out[0..count), kept in ranking order.
void insert_ranked(TopEntry* out, std::size_t count, const TopEntry& entry) {
  // Entries that rank after the new one move up a place, so out needs room for count + 1. Where
  // neither ranks before the other, the earlier one stays first.
  std::size_t at = count;
  while (at > 0 && ranks_before(entry, out[at - 1])) {
    out[at] = out[at - 1];
    --at;
  }
  out[at] = entry;
}

}  // namespace

std::size_t platform_entries(TopEntry* out) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(PlatformFamily::COUNT); ++i) {
    const std::uint64_t visits = visit_figures.per_platform[i];
    if (visits > 0) insert_ranked(out, count++, {platform_name(static_cast<PlatformFamily>(i)), visits, 0});
  }
  return count;
}

std::size_t robot_entries(TopEntry* out) {
  // Kinds of one name count as one robot.
  TopEntry merged[ROBOT_KIND_LIMIT];
  std::size_t names = 0;
  // Starts past PERSON, and leaves out visits without browser text, so the list can add up to less
  // than figures.robots.
  for (std::size_t kind = PERSON + 1; kind < ROBOT_KINDS; ++kind) {
    const std::uint64_t visits = visit_figures.per_robot[kind];
    if (visits == 0 || kind == NO_BROWSER_TEXT) continue;
    std::size_t at = 0;
    while (at < names && merged[at].text != robot_name(kind)) ++at;
    if (at == names) merged[names++] = {robot_name(kind), 0, 0};
    merged[at].count += visits;
  }
  for (std::size_t i = 0; i < visit_figures.named_robot_count; ++i) {
    const VisitFigures::NamedCount& named = visit_figures.named_robots[i];
    std::size_t at = 0;
    while (at < names && merged[at].text != named.name) ++at;
    if (at == names) {
      // Goes on instead of stopping, since a later name may still match one already merged.
      if (names == ROBOT_KIND_LIMIT) continue;
      merged[names++] = {named.name, 0, 0};
    }
    merged[at].count += named.visits;
  }
  // Ranking waits until all counts are final, because adding to an entry already placed could
  // break the order.
  for (std::size_t i = 0; i < names; ++i) insert_ranked(out, i, merged[i]);
  return names;
}
