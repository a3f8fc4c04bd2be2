// The figures as one JSON object, in the order the report's readers expect.
#include "engine/report/figures.h"
#include "engine/report/report_output.h"
#include "engine/report/report_writers.h"

namespace {

void put_key(std::string_view key) {
  put("\"");
  put(key);
  put("\":");
}

void put_date_or_null(std::uint32_t day) {
  if (day == NO_DAY) {
    put("null");
    return;
  }
  char text[DATE_TEXT_LENGTH];
  format_date(day, text);
  put_json_string({text, DATE_TEXT_LENGTH});
}

void put_counts(const std::uint64_t* counts, std::size_t size) {
  put("[");
  for (std::size_t i = 0; i < size; ++i) {
    if (i > 0) put(",");
    put_number(counts[i]);
  }
  put("]");
}

void put_entries(const TopEntry* entries, std::size_t count) {
  put("[");
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) put(",");
    put("[");
    put_json_string(entries[i].text);
    put(",");
    put_number(entries[i].count);
    put("]");
  }
  put("]");
}

void put_per_day(std::uint32_t days) {
  std::uint32_t first, last;
  shown_day_range(days, &first, &last);
  put("[");
  for (std::uint32_t day = first; last != NO_DAY && day <= last; ++day) {
    if (day > first) put(",");
    put("[");
    put_date_or_null(day);
    put(",");
    put_number(visit_figures.day_visits[day]);
    put(",");
    put_number(visit_figures.day_visitors[day]);
    put("]");
  }
  put("]");
}

}  // namespace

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
  constexpr std::string_view TOP_KEYS[] = {"top_addresses", "top_hosts", "top_users"};
  TopEntry entries[TOP_COUNT];
  for (std::size_t field = 0; field < static_cast<std::size_t>(TopField::COUNT); ++field) {
    put(",");
    put_key(TOP_KEYS[field]);
    put_entries(entries, top_entries(static_cast<TopField>(field), entries));
  }
  TopEntry platforms[static_cast<std::size_t>(PlatformFamily::COUNT)];
  put(",");
  put_key("top_platforms");
  put_entries(platforms, platform_entries(platforms));
  put(",");
  put_key("skipped");
  put_number(figures.skipped);
  put("}\n");
}
