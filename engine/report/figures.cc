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

void reset_figures() {
  if (figures_counted) std::memset(&visit_figures, 0, sizeof visit_figures);
  figures_counted = true;
  visit_figures.first_day = visit_figures.last_day = NO_DAY;
  reset_visitor_set();
  reset_top_counts();
  reset_address_facts();
}

void count_only_range(std::uint32_t from, std::uint32_t to) {
  visit_figures.ranged = from != NO_DAY || to != NO_DAY;
  visit_figures.from_day = from == NO_DAY ? 0 : from;
  visit_figures.to_day = to == NO_DAY ? DAY_COUNT - 1 : to;
}

void shown_day_range(std::uint32_t days, std::uint32_t* first, std::uint32_t* last) {
  *first = visit_figures.first_day;
  *last = visit_figures.last_day;
  if (*last == NO_DAY) return;
  // The last `days` days, but none before the first visit.
  if (days > 0 && *last - *first >= days) *first = *last - (days - 1);
}

namespace {

// Inserts entry into out[0..count), kept in ranking order.
void insert_ranked(TopEntry* out, std::size_t count, const TopEntry& entry) {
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
  for (std::size_t kind = PERSON + 1; kind < ROBOT_KINDS; ++kind) {
    const std::uint64_t visits = visit_figures.per_robot[kind];
    if (visits == 0 || kind == NO_BROWSER_TEXT) continue;
    std::size_t at = 0;
    while (at < names && merged[at].text != robot_name(kind)) ++at;
    if (at == names) merged[names++] = {robot_name(kind), 0, 0};
    merged[at].count += visits;
  }
  for (std::size_t i = 0; i < names; ++i) insert_ranked(out, i, merged[i]);
  return names;
}
