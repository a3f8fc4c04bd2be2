// The report as one self-contained HTML page: a summary, then for each figure
// a chart and the table of its numbers, so it reads in a text browser too.
#include <cstring>

#include "engine/report/figures.h"
#include "engine/report/report_charts.h"
#include "engine/report/report_output.h"
#include "engine/report/report_page_text.h"
#include "engine/report/report_writers.h"

namespace {

std::uint32_t shown_first = NO_DAY;  // first day of the per-day figures

void write_viewer_link(const ReportOptions& options) {
  if (options.viewer_url.empty()) return;
  put("<p><a href=\"");
  put_html_text(options.viewer_url);
  put("\">");
  put(VIEWER_LINK_TEXT);
  put("</a></p>\n");
}

void put_date(std::uint32_t day) {
  char text[DATE_TEXT_LENGTH];
  format_date(day, text);
  put({text, DATE_TEXT_LENGTH});
}

std::uint64_t day_visits(std::size_t i) { return visit_figures.day_visits[shown_first + i]; }
std::uint64_t day_visitors(std::size_t i) { return visit_figures.day_visitors[shown_first + i]; }
void day_label(std::size_t i, LabelText* out) {
  format_date(static_cast<std::uint32_t>(shown_first + i), out->bytes);
  out->length = DATE_TEXT_LENGTH;
}
std::uint64_t hour_visits(std::size_t i) { return visit_figures.per_hour[i]; }
void hour_label(std::size_t i, LabelText* out) {
  out->bytes[0] = static_cast<char>('0' + i / 10);
  out->bytes[1] = static_cast<char>('0' + i % 10);
  out->length = 2;
}
std::uint64_t weekday_visits(std::size_t i) { return visit_figures.per_weekday[i]; }
void weekday_label(std::size_t i, LabelText* out) {
  const std::string_view name = WEEKDAY_NAMES[i];
  std::memcpy(out->bytes, name.data(), name.size());
  out->length = name.size();
}

void open_table(std::string_view id, std::string_view caption,
                std::initializer_list<std::string_view> headings) {
  put("<div class=\"scroll\"><table class=\"figures\" id=\"table-");
  put(id);
  put("\">\n<caption>");
  put_html_text(caption);
  put("</caption>\n<thead><tr>");
  for (const std::string_view heading : headings) {
    put("<th scope=\"col\">");
    put_html_text(heading);
    put("</th>");
  }
  put("</tr></thead>\n<tbody>\n");
}

void put_cell(std::string_view text) {
  put("<td>");
  put_html_text(text);
  put("</td>");
}

void put_count_cell(std::uint64_t value) {
  put("<td class=\"count\">");
  put_number(value);
  put("</td>");
}

void close_table() { put("</tbody>\n</table></div>\n"); }

void open_section(std::string_view id, std::string_view heading) {
  put("<section class=\"figure\" id=\"");
  put(id);
  put("\">\n<h2>");
  put_html_text(heading);
  put("</h2>\n");
}

// A column chart and its table: label, the value and the line's value, if any.
void write_column_section(const ColumnChart& chart, std::string_view label_heading) {
  open_section(chart.id, chart.title);
  write_column_chart(chart);
  if (chart.line_value != nullptr) {
    open_table(chart.id, chart.title, {label_heading, chart.value_name, chart.line_name});
  } else {
    open_table(chart.id, chart.title, {label_heading, chart.value_name});
  }
  for (std::size_t i = 0; i < chart.count; ++i) {
    LabelText label;
    chart.label(i, &label);
    put("<tr>");
    put_cell({label.bytes, label.length});
    put_count_cell(chart.value(i));
    if (chart.line_value != nullptr) put_count_cell(chart.line_value(i));
    put("</tr>\n");
  }
  close_table();
  put("</section>\n");
}

void write_rank_section(const RankChart& chart, std::uint64_t untracked) {
  open_section(chart.id, chart.title);
  write_rank_chart(chart);
  open_table(chart.id, chart.title, {"Rank", chart.y_label, chart.x_label});
  for (std::size_t i = 0; i < chart.count; ++i) {
    put("<tr>");
    put_count_cell(i + 1);
    put_cell(chart.entries[i].text);
    put_count_cell(chart.entries[i].count);
    put("</tr>\n");
  }
  close_table();
  if (chart.count == 0) put("<p class=\"note\">No record gives one.</p>\n");
  if (untracked > 0) {
    put("<p class=\"note\">");
    put_number(untracked);
    put(" visits came from texts beyond the first 4096 different ones and are not ranked.</p>\n");
  }
  put("</section>\n");
}

void write_summary(const ReportOptions& options) {
  const VisitFigures& figures = visit_figures;
  put("<p class=\"summary\" id=\"summary\"><strong id=\"total\">");
  put_number(figures.total);
  put("</strong> visits");
  if (figures.first_day != NO_DAY) {
    put(" from <span id=\"first-date\">");
    put_date(figures.first_day);
    put("</span> to <span id=\"last-date\">");
    put_date(figures.last_day);
    put("</span>");
  }
  put(", read from ");
  put_number(figures.file_count);
  put(figures.file_count == 1 ? " visitor file.</p>\n" : " visitor files.</p>\n");
  put("<p class=\"note\"><span id=\"deleted\">");
  put_number(figures.deleted);
  put("</span> records marked deleted are counted here only. <span id=\"skipped\">");
  put_number(figures.skipped);
  put("</span> visits with a date or time of the wrong shape are in the total and in no "
      "chart.</p>\n");
  write_viewer_link(options);
}

}  // namespace

void write_html_report(const ReportOptions& options) {
  for (const std::string_view line : PAGE_TOP) put(line);
  put(PAGE_HEADING);
  write_summary(options);
  std::uint32_t first, last;
  shown_day_range(options.days, &first, &last);
  shown_first = first;
  const std::size_t days = last == NO_DAY ? 0 : last - first + 1;
  write_column_section({"per-day", "Visits per day", "Day", "Visits", days, day_visits,
                        day_visitors, "Visits", "Visitors", day_label},
                       "Day");
  if (visitor_recount_records() > 0) {
    put("<p class=\"note\">Visitors per day are at most these: ");
    put_number(visitor_recount_records());
    put(" visits came after their day's visitors no longer fitted in memory.</p>\n");
  }
  write_column_section({"per-hour", "Visits by hour of the day", "Hour", "Visits", HOURS,
                        hour_visits, nullptr, "Visits", "", hour_label},
                       "Hour");
  write_column_section({"per-weekday", "Visits by weekday", "Weekday", "Visits", WEEKDAYS,
                        weekday_visits, nullptr, "Visits", "", weekday_label},
                       "Weekday");
  constexpr RankChart RANKS[] = {
      {"top-addresses", "Top 10 addresses", "Visits", "Address", nullptr, 0},
      {"top-hosts", "Top 10 remote hosts", "Visits", "Host", nullptr, 0},
      {"top-users", "Top 10 users", "Visits", "User", nullptr, 0},
  };
  TopEntry entries[TOP_COUNT];
  for (std::size_t field = 0; field < static_cast<std::size_t>(TopField::COUNT); ++field) {
    RankChart chart = RANKS[field];
    chart.entries = entries;
    chart.count = top_entries(static_cast<TopField>(field), entries);
    write_rank_section(chart, untracked_count(static_cast<TopField>(field)));
  }
  TopEntry platforms[static_cast<std::size_t>(PlatformFamily::COUNT)];
  write_rank_section(
      {"top-platforms", "Platforms", "Visits", "Platform", platforms, platform_entries(platforms)},
      0);
  put(PAGE_END);
}

void write_html_failure(std::string_view error_text, const ReportOptions& options) {
  for (const std::string_view line : PAGE_TOP) put(line);
  put(FAILURE_HEADING);
  put("<p class=\"failure\" id=\"failure\">");
  put(FAILURE_TEXT);
  put("<br>\n<strong>");
  put_html_text(error_text);
  put("</strong></p>\n");
  write_viewer_link(options);
  put(PAGE_END);
}
