// The figures as one JSON object, in the order the report's readers expect;
// what later versions added comes after "skipped".
#include "engine/report/address_facts.h"
#include "engine/report/agent_classes.h"
#include "engine/report/figures.h"
#include "engine/report/report_output.h"
#include "engine/report/report_writers.h"

namespace {

// The key goes out as it stands, without escaping, so it must be plain text that JSON needs no
// backslash for. The comma before it is the caller's to write.
void put_key(std::string_view key) {
  put("\"");
  put(key);
  put("\":");
}

// A missing day becomes a bare null, not an empty string, so a reader can tell it from a date by
// its type.
void put_date_or_null(std::uint32_t day) {
  if (day == NO_DAY) {
    put("null");
    return;
  }
  char text[DATE_TEXT_LENGTH];
  format_date(day, text);
  // The view carries its length, so the date needs no closing zero byte.
  put_json_string({text, DATE_TEXT_LENGTH});
}

// Only the position tells a reader which hour or weekday a count belongs to, so zeros are written
// too. A size of 0 gives [].
void put_counts(const std::uint64_t* counts, std::size_t size) {
  put("[");
  for (std::size_t i = 0; i < size; ++i) {
    if (i > 0) put(",");
    put_number(counts[i]);
  }
  put("]");
}

// {"rows":[{"text","visits","bound"}...],"not_ranked","not_given"}
void put_ranking(const TopEntry* entries, std::size_t count, std::uint64_t counted,
                 std::uint64_t not_given, TextEncoding texts = TextEncoding::LATIN1) {
  put("{\"rows\":[");
  std::uint64_t shown = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) put(",");
    put("{\"text\":");
    put_json_string(entries[i].text, texts);
    put(",\"visits\":");
    put_number(entries[i].count);
    put(",\"bound\":");
    put_number(entries[i].bound);
    put("}");
    shown += entries[i].count;
  }
  put("],\"not_ranked\":");
  // With 100 counted and rows of 40 and 25, 35 are not ranked. A row's count may be too high by
  // its bound, so the rows can add up to more than was counted; the unsigned difference would then
  // wrap to a huge number, and 0 is written instead.
  put_number(counted > shown ? counted - shown : 0);
  put(",\"not_given\":");
  put_number(not_given);
  put("}");
}

void put_per_day(std::uint32_t days) {
  std::uint32_t first, last;
  shown_day_range(days, &first, &last);
  put("[");
  // Each day from first to last gets an object, whatever its counts, so the dates have no gaps.
  // When last is NO_DAY the loop ends before its first round and the list is [].
  for (std::uint32_t day = first; last != NO_DAY && day <= last; ++day) {
    if (day > first) put(",");
    put("{\"date\":");
    put_date_or_null(day);
    put(",\"visits\":");
    put_number(visit_figures.day_visits[day]);
    put(",\"visitors\":");
    put_number(visit_figures.day_visitors[day]);
    put(",\"robots\":");
    put_number(visit_figures.day_robots[day]);
    put("}");
  }
  put("]");
}

void put_countries() {
  // Null means that countries were not counted at all; a count that found none gives an object
  // with empty rows instead.
  if (!countries_counted()) {
    put("null");
    return;
  }
  // The array has room for COUNTRY_SLOTS entries, which country_entries must not exceed; its
  // return value says how many of them are filled.
  CountryEntry entries[COUNTRY_SLOTS];
  const std::size_t count = country_entries(entries);
  put("{\"rows\":[");
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) put(",");
    put("{\"code\":");
    put_json_string(entries[i].code);
    put(",\"name\":");
    put_json_string(entries[i].name, TextEncoding::UTF8);
    put(",\"visits\":");
    put_number(entries[i].visits);
    put("}");
  }
  put("],\"not_found\":");
  put_number(visits_without_country());
  put("}");
}

void put_range(const ReportOptions& options) {
  const VisitFigures& figures = visit_figures;
  // A period in days sets both ends at once, so both dates are shown although neither was given as
  // an option. Otherwise each end is shown only if it was given: with a from and no to, "from" is
  // a date and "to" is null. Without a range in the figures both are null.
  const bool by_days = figures.ranged && options.days > 0;
  put("{\"from\":");
  put_date_or_null(figures.ranged && (by_days || !options.from.empty()) ? figures.from_day : NO_DAY);
  put(",\"to\":");
  put_date_or_null(figures.ranged && (by_days || !options.to.empty()) ? figures.to_day : NO_DAY);
  put(",\"left_out\":");
  put_number(figures.left_out);
  put(",\"days\":");
  // Zero days stands for no such period and is written as null. This looks at the option alone,
  // not at whether the figures were ranged.
  if (options.days > 0) {
    put_number(options.days);
  } else {
    put("null");
  }
  put("}");
}

// {"visits","visitors","people_share","previous":{"from","to","visits","visitors"}|null}
void put_headline() {
  const Headline headline = headline_figures();
  put("{\"visits\":");
  put_number(headline.visits);
  put(",\"visitors\":");
  put_number(headline.visitors);
  put(",\"people_share\":");
  // A share of no visits has no value, so it is null, not 0.0.
  if (headline.visits == 0) {
    put("null");
  } else {
    // The share is a JSON number with one decimal place: 873 tenths are written as 87.3.
    put_tenths(headline.people_tenths);
  }
  put(",\"previous\":");
  if (!headline.compared) {
    put("null");
  } else {
    put("{\"from\":");
    put_date_or_null(headline.previous_first);
    put(",\"to\":");
    put_date_or_null(headline.previous_last);
    put(",\"visits\":");
    put_number(headline.previous.visits);
    put(",\"visitors\":");
    put_number(headline.previous.visitors);
    put("}");
  }
  put("}");
}

void put_exclusions() {
  put("{\"rules\":[");
  for (std::size_t i = 0; i < exclusion_count(); ++i) {
    if (i > 0) put(",");
    put_json_string(exclusion_text(i));
  }
  put("],\"visits\":");
  put_number(visit_figures.excluded);
  put("}");
}

}  // namespace

// Needs begin_output before it and finish_output after it, as it does neither itself. Text may
// reach the sink while later parts are still being written, so nothing can be taken back. From the
// second key on, each part writes its own comma first, which lets the optional parts at the end
// drop out without leaving a stray comma.
void write_json_report(const ReportOptions& options) {
  const VisitFigures& figures = visit_figures;
  put("{");
  put_key("total");
  put_number(figures.total);
  put(",");
  put_key("deleted");
  put_number(figures.deleted);
  put(",");
  put_key("first_date");
  put_date_or_null(figures.first_day);
  put(",");
  put_key("last_date");
  put_date_or_null(figures.last_day);
  put(",");
  put_key("per_day");
  put_per_day(options.days);
  put(",");
  put_key("per_hour");
  put_counts(figures.per_hour, HOURS);
  put(",");
  put_key("per_weekday");
  put_counts(figures.per_weekday, WEEKDAYS);
  // Indexed by the value of TopField, so the keys must stand in that enum's order, one for each of
  // the TOP_FIELDS.
  constexpr std::string_view TOP_KEYS[] = {"top_addresses", "top_hosts", "top_users"};
  TopEntry entries[TOP_COUNT];
  for (std::size_t field = 0; field < TOP_FIELDS; ++field) {
    put(",");
    put_key(TOP_KEYS[field]);
    // One array serves each field in turn. The call that fills it is an argument, so it has
    // finished before put_ranking reads the rows, in whatever order the arguments are worked out.
    put_ranking(entries, top_entries(static_cast<TopField>(field), entries),
                counted_visits(static_cast<TopField>(field)), figures.not_given[field]);
  }
  // Shared by the platforms and then the robots, so neither list may have more than
  // ROBOT_KIND_LIMIT rows.
  TopEntry ranked[ROBOT_KIND_LIMIT];
  put(",");
  put_key("top_platforms");
  put_ranking(ranked, platform_entries(ranked), figures.people, 0, TextEncoding::UTF8);
  put(",");
  put_key("skipped");
  put_number(figures.skipped);
  put(",");
  put_key("people");
  put_number(figures.people);
  put(",");
  put_key("robots");
  put_number(figures.robots);
  put(",");
  put_key("top_robots");
  // Robots without a browser text have no name to rank, so they leave the counted sum and appear
  // as "not_given". With 50 robots, 8 of them unnamed, and rows adding up to 30, "not_ranked" is
  // 42 - 30 = 12 and "not_given" is 8. The subtraction relies on the unnamed being part of
  // figures.robots.
  const std::uint64_t unnamed = figures.per_robot[NO_BROWSER_TEXT];
  put_ranking(ranked, robot_entries(ranked), figures.robots - unnamed, unnamed,
              TextEncoding::UTF8);
  put(",");
  put_key("countries");
  put_countries();
  put(",");
  put_key("range");
  put_range(options);
  put(",");
  put_key("excluded");
  put_exclusions();
  put(",");
  put_key("files");
  put_number(figures.file_count);
  put(",");
  put_key("headline");
  put_headline();
  // Named only when a wide file was read, so a seed site's figures stay as they were.
  if (figures.wide_files > 0) {
    put(",");
    put_key("browser_classes");
    put("{\"note\":");
    put_json_string(agent_classes_note(), TextEncoding::UTF8);
    put(",\"seed_files\":");
    put_number(figures.seed_files);
    put(",\"wide_files\":");
    put_number(figures.wide_files);
    put("}");
    constexpr std::string_view WIDE_KEYS[] = {"top_pages", "top_referrers", "top_browsers",
                                              "top_browser_versions", "top_systems"};
    // The same index picks the key, the list and its text encoding, so WIDE_KEYS and WIDE_TEXTS
    // must both follow the order of WideTop, and a new list needs an entry in each.
    for (std::size_t list = 0; list < static_cast<std::size_t>(WideTop::COUNT); ++list) {
      const auto which = static_cast<WideTop>(list);
      put(",");
      put_key(WIDE_KEYS[list]);
      // Only the list of pages reports visits that lack a value; the other lists write 0 for
      // "not_given".
      put_ranking(entries, wide_top_entries(which, entries), wide_counted_visits(which),
                  which == WideTop::PAGE ? figures.without_page : 0, WIDE_TEXTS[list]);
    }
    put(",");
    put_key("own_site_referrals");
    put_number(figures.own_site);
  }
  // Waiting visits are counted in the figures; named only when there are some.
  if (figures.spooled > 0) {
    put(",");
    put_key("spooled");
    put_number(figures.spooled);
  }
  put("}\n");
}
