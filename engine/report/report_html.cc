// The report as one self-contained HTML page: a summary, then for each figure
// a chart and the table of its numbers, so it reads in a text browser too.
#include <cstring>

#include "engine/report/address_facts.h"
#include "engine/report/agent_classes.h"
#include "engine/report/figures.h"
#include "engine/report/report_charts.h"
#include "engine/report/report_output.h"
#include "engine/report/report_page_text.h"
#include "engine/report/report_writers.h"
#include "engine/report/visitor_set.h"

namespace {

// Turns figures that are already computed into the page, piece by piece, through the put
// functions. write_html_report fixes the order: headline and summary, then the column sections,
// the rankings and the notes; write_html_failure shares only the page's top, end and viewer link.
// Column charts and their tables read the same callbacks, which take nothing but an index, so
// shown_first holds the day that index 0 stands for. It and the day ticks must be set before the
// per-day section is written. Helpers that open a table, section or headline box leave closing it
// to their caller.
std::uint32_t shown_first = NO_DAY;  // first day of the per-day figures

// A paragraph of one link; `anchor_open` is the tag up to its href's opening quote.
void write_link(std::string_view anchor_open, std::string_view url, std::string_view text) {
  // An address that was not given leaves no trace of the link, not even an empty paragraph.
  if (url.empty()) return;
  put("<p>");
  put(anchor_open);
  put_html_text(url);
  put("\">");
  put(text);
  put("</a></p>\n");
}

void write_viewer_link(const ReportOptions& options) {
  write_link("<a href=\"", options.viewer_url, VIEWER_LINK_TEXT);
}

// The length is passed explicitly, so the text needs no terminating zero.
void put_date(std::uint32_t day) {
  char text[DATE_TEXT_LENGTH];
  format_date(day, text);
  put({text, DATE_TEXT_LENGTH});
}

// The index counts from the first day shown, while the figures are indexed by day number: with
// shown_first 100, index 3 reads day 103. The call is valid only for indexes below the chart's
// count. When there are no days that count is 0, so shown_first is never used as an index while it
// is NO_DAY.
std::uint64_t day_visits(std::size_t i) { return visit_figures.day_visits[shown_first + i]; }
std::uint64_t day_visitors(std::size_t i) { return visit_figures.day_visitors[shown_first + i]; }
std::uint64_t day_robots(std::size_t i) { return visit_figures.day_robots[shown_first + i]; }
void day_label(std::size_t i, LabelText* out) {
  format_date(static_cast<std::uint32_t>(shown_first + i), out->bytes);
  out->length = DATE_TEXT_LENGTH;
}
std::uint64_t hour_visits(std::size_t i) { return visit_figures.per_hour[i]; }
// Two digits with a leading zero, so 7 becomes "07" and 23 becomes "23"; the arithmetic holds for
// any index below 100. Nothing ends the bytes, so readers must go by length.
void hour_label(std::size_t i, LabelText* out) {
  out->bytes[0] = static_cast<char>('0' + i / 10);
  out->bytes[1] = static_cast<char>('0' + i % 10);
  out->length = 2;
}
std::uint64_t weekday_visits(std::size_t i) { return visit_figures.per_weekday[i]; }
// Copies the full name, which must fit LabelText's bytes. The table shows it whole, while the
// narrow chart cuts it to three letters because the weekday chart sets short_label.
void weekday_label(std::size_t i, LabelText* out) {
  const std::string_view name = WEEKDAY_NAMES[i];
  std::memcpy(out->bytes, name.data(), name.size());
  out->length = name.size();
}

// Leaves the table body open: the caller writes its rows, each with as many cells as there are
// headings and in the same order, and then calls close_table.
void open_table(std::string_view id, std::string_view caption,
                std::initializer_list<std::string_view> headings) {
  put("<div><table class=\"figures\" id=\"table-");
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

// The encoding must be that of the text's source. The default suits the Latin-1 texts; names kept
// as UTF-8, such as countries, have to say so or their accented letters come out wrong.
void put_cell(std::string_view text, TextEncoding encoding = TextEncoding::LATIN1) {
  put("<td>");
  put_html_text(text, encoding);
  put("</td>");
}

void put_count_cell(std::uint64_t value) {
  put("<td class=\"count\">");
  put_number(value);
  put("</td>");
}

void close_table() { put("</tbody>\n</table></div>\n"); }

// The section takes the bare id, while the table and the charts put "table-" and "chart-" before
// the same one, so one id serves all of them without a clash. The caller closes the section.
void open_section(std::string_view id, std::string_view heading, bool wide = false) {
  put(wide ? "<section class=\"figure wide\" id=\"" : "<section class=\"figure\" id=\"");
  put(id);
  put("\">\n<h2>");
  put_html_text(heading);
  put("</h2>\n");
}

// A column chart and its table: label, the value, the line's value and the
// extra column's, where the chart has them.
struct ExtraColumn {
  std::string_view heading;
  // Only a chart that also has a line_value may set this: the heading row then names the line's
  // column in any case, but its cells are written only when the callback exists.
  std::uint64_t (*value)(std::size_t index);  // null: none
};
void write_column_section(const ColumnChart& chart, std::string_view label_heading,
                          ExtraColumn extra = {}, bool wide = false) {
  open_section(chart.id, chart.title, wide);
  write_column_chart(chart);
  // Only the table is folded away when it is long; the chart above stays in view. The same flag
  // closes the details element after the table, so the two tests cannot disagree.
  const bool folded = chart.count > FOLDED_DAY_ROWS;
  if (folded) {
    put("<details><summary>The table of its ");
    put_number(chart.count);
    put(" rows</summary>\n");
  }
  if (extra.value != nullptr) {
    open_table(chart.id, chart.title,
               {label_heading, chart.value_name, chart.line_name, extra.heading});
  } else if (chart.line_value != nullptr) {
    open_table(chart.id, chart.title, {label_heading, chart.value_name, chart.line_name});
  } else {
    open_table(chart.id, chart.title, {label_heading, chart.value_name});
  }
  // Rows come from the same callbacks as the columns of the chart, so the table gives the exact
  // number behind each bar.
  for (std::size_t i = 0; i < chart.count; ++i) {
    LabelText label;
    chart.label(i, &label);
    put("<tr>");
    put_cell({label.bytes, label.length});
    put_count_cell(chart.value(i));
    if (chart.line_value != nullptr) put_count_cell(chart.line_value(i));
    if (extra.value != nullptr) put_count_cell(extra.value(i));
    put("</tr>\n");
  }
  close_table();
  if (folded) put("</details>\n");
  put("</section>\n");
}

void put_note_line(std::string_view id, std::string_view before, std::uint64_t value,
                   std::string_view after) {
  put("<p class=\"note\" id=\"");
  put(id);
  put("\">");
  put(before);
  put_number(value);
  put(after);
  put("</p>\n");
}

// A ranking with its table; not_given: visits without a value, never ranked.
void write_rank_section(const RankChart& chart, std::uint64_t counted, std::uint64_t not_given) {
  open_section(chart.id, chart.title);
  write_rank_chart(chart);
  bool bounded = false;
  std::uint64_t shown = 0;
  // One pass finds whether any entry has a bound, which decides on the extra column for the whole
  // table, and adds up the ranked visits for the "not ranked" line.
  for (std::size_t i = 0; i < chart.count; ++i) {
    bounded = bounded || chart.entries[i].bound > 0;
    shown += chart.entries[i].count;
  }
  if (bounded) {
    open_table(chart.id, chart.title, {"Rank", chart.y_label, chart.x_label, "Bound"});
  } else {
    open_table(chart.id, chart.title, {"Rank", chart.y_label, chart.x_label});
  }
  for (std::size_t i = 0; i < chart.count; ++i) {
    put("<tr>");
    put_count_cell(i + 1);
    put_cell(chart.entries[i].text, chart.texts);
    put_count_cell(chart.entries[i].count);
    if (bounded) put_count_cell(chart.entries[i].bound);
    put("</tr>\n");
  }
  close_table();
  if (chart.count == 0) put("<p class=\"note\">No record gives one.</p>\n");
  const std::string_view id = chart.id;
  // Holds the kind, a hyphen and the chart's id with no length check, so a new id must keep the
  // sum within 48. The longest now, "not-ranked-top-browser-versions", takes 31.
  char note_id[48];
  // The view returned points into note_id, which the next call overwrites, so each result has to
  // be written out before another is made.
  const auto note = [&](std::string_view kind) {
    std::size_t length = 0;
    for (const std::string_view piece : {kind, std::string_view("-"), id}) {
      for (const char c : piece) note_id[length++] = c;
    }
    return std::string_view(note_id, length);
  };
  // With 100 visits counted and entries of 60 and 25, the line says 15. The test also keeps the
  // unsigned subtraction from wrapping round if the ranked counts add up to more than counted.
  if (counted > shown) {
    put_note_line(note("not-ranked"), "not ranked: ", counted - shown,
                  " visits of other values");
  }
  put_note_line(note("not-given"), "not given: ", not_given, "");
  if (bounded) {
    put("<p class=\"note\">The list keeps ");
    put_number(TOP_CAPACITY);
    put(" counters: any value with more than 1 in ");
    put_number(TOP_CAPACITY);
    put(" of the visits is always ranked, however many");
    put(BOUND_NOTE_TAIL);
  }
  put("</section>\n");
}

// Without country figures the section still appears, with one of two texts chosen by geoip_built,
// and ends there.
void write_countries() {
  open_section("countries", "Countries");
  if (!countries_counted()) {
    put(geoip_built() ? COUNTRIES_HOW : COUNTRIES_UNBUILT);
    put("</section>\n");
    return;
  }
  CountryEntry countries[COUNTRY_SLOTS];
  const std::size_t count = country_entries(countries);
  // The chart shows the leading ones; the table every country.
  TopEntry leading[TOP_COUNT];
  // write_rank_chart scales its bars by the first entry, so the largest count has to come first
  // here, as in every ranking handed to it.
  const std::size_t charted = count < TOP_COUNT ? count : TOP_COUNT;
  for (std::size_t i = 0; i < charted; ++i) {
    // A country without a name is charted under its code, so no bar lacks a label; the table keeps
    // the two apart and leaves the name cell empty.
    leading[i] = {countries[i].name.empty() ? countries[i].code : countries[i].name,
                  countries[i].visits, 0};
  }
  write_rank_chart(
      {"countries", "Countries", "Visits", "Country", leading, charted, TextEncoding::UTF8});
  open_table("countries", "Countries", {"Rank", "Code", "Country", "Visits"});
  for (std::size_t i = 0; i < count; ++i) {
    put("<tr>");
    put_count_cell(i + 1);
    put_cell(countries[i].code);
    put_cell(countries[i].name, TextEncoding::UTF8);
    put_count_cell(countries[i].visits);
    put("</tr>\n");
  }
  close_table();
  put_note_line("not-found-countries", "not in the database (or no address): ",
                visits_without_country(), "");
  put("</section>\n");
}

// The links to the last 7, 30 and 90 days and to every day; the one shown is no link.
void write_period_links(const ReportOptions& options) {
  // The address of the JSON figures also decides whether the period links appear: without it the
  // whole navigation is left out.
  if (options.json_url.empty()) return;
  // A range given by from or to matches none of the links, so then each stays a link, "Every day"
  // included, although options.days is 0.
  const bool whole = options.from.empty() && options.to.empty();
  put("<nav class=\"periods\" id=\"periods\">");
  for (const std::uint32_t days : PERIOD_LINKS) {
    const bool current = whole && options.days == days;
    put(current ? "<strong aria-current=\"page\">" : "<a href=\"?");
    // Zero days adds nothing after the question mark, so "Every day" links to the page with an
    // empty query, which drops any period chosen before; 30 gives "?days=30".
    if (!current && days > 0) {
      put("days=");
      put_number(days);
    }
    if (!current) put("\">");
    if (days > 0) {
      put("Last ");
      put_number(days);
      put(" days");
    } else {
      put("Every day");
    }
    put(current ? "</strong>" : "</a>");
  }
  put("<a id=\"json-link\" href=\"");
  put_html_text(options.json_url);
  put("\">");
  put(JSON_LINK_TEXT);
  put("</a></nav>\n");
}

// " (+12% on 2024/02/22 to 2024/02/28)": the change on the period before.
void put_change(std::string_view id, std::uint64_t now, std::uint64_t before,
                const Headline& headline) {
  if (!headline.compared) return;
  put("<span class=\"change\" id=\"");
  put(id);
  put("\">");
  // A percentage of nothing cannot be computed, so "none" stands in for it, and the dates and the
  // count of 0 still follow.
  if (before == 0) {
    put("none");
  } else {
    // The figures are unsigned, so the smaller is taken from the larger and the sign is written
    // separately. No change reads as "+0%".
    const std::uint64_t difference = now >= before ? now - before : before - now;
    put(now >= before ? "+" : "-");
    // Adding half the divisor rounds to the nearest whole percent. From 3 to 10 visits: (7 * 100 +
    // 1) / 3 = 233, shown as +233%; from 3 to 2: (100 + 1) / 3 = 33, shown as -33%.
    put_number((difference * 100 + before / 2) / before);
    put("%");
  }
  put(" on ");
  put_date(headline.previous_first);
  put(" to ");
  put_date(headline.previous_last);
  put(": ");
  put_number(before);
  put("</span>");
}

// Leaves the strong and div elements open for the caller to add the figure and any change. The
// name is written as it stands, so it must already be HTML, like the &#39; in "People&#39;s
// share".
void put_headline_box(std::string_view name, std::string_view id) {
  put("<div><span class=\"name\">");
  put(name);
  put("</span><strong id=\"");
  put(id);
  put("\">");
}

void write_headline(std::uint32_t first, std::uint32_t last) {
  const Headline headline = headline_figures();
  put("<div class=\"headline\" id=\"headline\">\n");
  put_headline_box("Visits", "headline-visits");
  put_number(headline.visits);
  put("</strong>");
  put_change("visits-change", headline.visits, headline.previous.visits, headline);
  put("</div>\n");
  put_headline_box("Visitors", "headline-visitors");
  put_number(headline.visitors);
  put("</strong>");
  put_change("visitors-change", headline.visitors, headline.previous.visitors, headline);
  put("</div>\n");
  put_headline_box("People&#39;s share", "people-share");
  if (headline.visits == 0) {
    put("none");
  } else {
    put_tenths(headline.people_tenths);
    put("%");
  }
  put("</strong><span class=\"change\">of the visits; the rest are robots and tools</span></div>\n");
  put_headline_box("Days", "headline-days");
  // Both ends count, so days 10 to 16 make 7. NO_DAY marks an empty range and is caught first,
  // since it is no day to compute with.
  put_number(last == NO_DAY ? 0 : last - first + 1);
  put("</strong>");
  if (last != NO_DAY) {
    put("<span class=\"change\">");
    put_date(first);
    put(" to ");
    put_date(last);
    put("</span>");
  }
  put("</div>\n</div>\n");
}

void write_summary(const ReportOptions& options) {
  const VisitFigures& figures = visit_figures;
  if (figures.file_count == 0) put(NOTHING_RECORDED);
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
  put(figures.file_count == 1 ? " visitor file: " : " visitor files: ");
  put("<span id=\"people\">");
  put_number(figures.people);
  put("</span> by people, <span id=\"robots\">");
  put_number(figures.robots);
  put("</span> by robots and tools.</p>\n");
  if (figures.spooled > 0) {
    put("<p class=\"note\" id=\"spooled\">Of these, <span id=\"spooled-visits\">");
    put_number(figures.spooled);
    put("</span> wait in the spool, not yet in the visitor file.</p>\n");
  }
  if (figures.ranged) {
    // A report over the last days has neither from nor to in its options, yet both ends are known,
    // so it prints the two dates from the figures. Otherwise an end left open is put in words.
    const bool by_days = options.days > 0;
    put("<p class=\"note\" id=\"range\">Only the visits from ");
    if (options.from.empty() && !by_days) {
      put("the first day");
    } else {
      put_date(figures.from_day);
    }
    put(" to ");
    if (options.to.empty() && !by_days) {
      put("the last day");
    } else {
      put_date(figures.to_day);
    }
    put(" are counted; <span id=\"left-out\">");
    put_number(figures.left_out);
    put("</span> others are left out.</p>\n");
  }
  if (exclusion_count() > 0) {
    put("<p class=\"note\" id=\"excluded\">The visits of ");
    for (std::size_t i = 0; i < exclusion_count(); ++i) {
      if (i > 0) put(", ");
      put_html_text(exclusion_text(i));
    }
    put(" are left out: <span id=\"excluded-visits\">");
    put_number(figures.excluded);
    put("</span> visits.</p>\n");
  }
}

// The wide files' people: their pages, where they came from, browsers and systems.
void write_wide_sections(TopEntry* entries) {
  // Rows stand in the order of WideTop, as do those of WIDE_TEXTS, because the loop uses the
  // list's number as index into both. A new list needs its row at the same place in each.
  constexpr RankChart WIDE_RANKS[] = {
      {"top-pages", "Top 10 pages", "Visits", "Page", nullptr, 0},
      {"top-referrers", "Top 10 referring sites", "Visits", "Site", nullptr, 0},
      {"top-browsers", "Browsers", "Visits", "Browser", nullptr, 0},
      {"top-browser-versions", "Browsers by major version", "Visits", "Browser", nullptr, 0},
      {"top-systems", "Operating systems", "Visits", "System", nullptr, 0},
  };
  for (std::size_t list = 0; list < static_cast<std::size_t>(WideTop::COUNT); ++list) {
    const auto which = static_cast<WideTop>(list);
    RankChart chart = WIDE_RANKS[list];
    // The caller's buffer is filled anew for each list, which works because a section is written
    // out completely before the next one is fetched.
    chart.entries = entries;
    chart.texts = WIDE_TEXTS[list];
    chart.count = wide_top_entries(which, entries);
    // Only the page list has a count of visits without a value; the others report "not given: 0".
    write_rank_section(chart, wide_counted_visits(which),
                       which == WideTop::PAGE ? visit_figures.without_page : 0);
    if (which == WideTop::REFERRER) {
      put("<p class=\"note\" id=\"own-site-referrals\">From the site's own pages, not ranked: "
          "<span id=\"own-site-visits\">");
      put_number(visit_figures.own_site);
      put("</span>; \"direct\": no referrer.</p>\n");
    }
  }
}

// What people, robots and platforms rest on: a seed file's 40 characters, a wide
// file's whole AGENT, and which is which when a report reads both.
void write_browser_notes() {
  const VisitFigures& figures = visit_figures;
  // There are three cases: no wide files gives the fixed note alone, only wide files gives the
  // note on browser classes, and a mixture adds how many files hold just the short text.
  if (figures.wide_files == 0) {
    put(PEOPLE_AND_ROBOTS_NOTE);
    return;
  }
  put("<p class=\"note\" id=\"browser-classes\">");
  put_html_text(agent_classes_note(), TextEncoding::UTF8);
  put(" Visitors are the distinct pairs of address and browser text of people on each day.</p>\n");
  if (figures.seed_files == 0) return;
  put("<p class=\"note\" id=\"forty-character-figures\"><span id=\"seed-files\">");
  put_number(figures.seed_files);
  put("</span> of the <span id=\"files-read\">");
  put_number(figures.file_count);
  put("</span> files read hold no whole browser text: the people, robots and platforms of "
      "their visits rest on its first 40 characters, and they give no pages, referring sites, "
      "browsers or systems.</p>\n");
}

// What the figures rest on, after them.
void write_notes(const ReportOptions& options) {
  // Records that no chart shows are accounted for here, so a reader can see why a chart's columns
  // may add up to less than the total.
  const VisitFigures& figures = visit_figures;
  put("<section class=\"notes\" id=\"notes\">\n");
  if (visitor_recount_records() > 0) {
    put("<p class=\"note\">Visitors per day are at most these: ");
    put_number(visitor_recount_records());
    put(" visits came after their day's visitors no longer fitted in memory.</p>\n");
  }
  put("<p class=\"note\"><span id=\"deleted\">");
  put_number(figures.deleted);
  put("</span> records marked deleted are counted here only. <span id=\"skipped\">");
  put_number(figures.skipped);
  put("</span> visits with a date or time of the wrong shape are in the total and in no "
      "chart.</p>\n");
  write_browser_notes();
  write_viewer_link(options);
  put("</section>\n");
}

}  // namespace

void write_html_report(const ReportOptions& options) {
  for (const std::string_view line : PAGE_TOP) put(line);
  put(PAGE_HEADING);
  write_period_links(options);
  std::uint32_t first, last;
  shown_day_range(options.days, &first, &last);
  // Has to be set before the per-day section, whose callbacks add it to their index.
  shown_first = first;
  write_headline(first, last);
  write_summary(options);
  // An empty range gives a count of 0: the chart is drawn with its axes and no columns, and the
  // table has no rows.
  const std::size_t days = last == NO_DAY ? 0 : last - first + 1;
  // Chooses the label spacing for the same first day and count as the chart below; is_day_tick
  // reads that choice, so this call must come before the section.
  pick_day_ticks(first, days);
  put("<div class=\"panels\">\n");
  write_column_section({"per-day", "Visits per day", "Day", "Visits", days, day_visits,
                        day_visitors, "Visits", "Visitors", day_label, is_day_tick},
                       "Day", {"Robot visits", day_robots}, true);
  write_column_section({"per-hour", "Visits by hour of the day", "Hour", "Visits", HOURS,
                        hour_visits, nullptr, "Visits", "", hour_label, nullptr},
                       "Hour");
  write_column_section({"per-weekday", "Visits by weekday", "Weekday", "Visits", WEEKDAYS,
                        weekday_visits, nullptr, "Visits", "", weekday_label, nullptr, true},
                       "Weekday");
  // Indexed by TopField, so the rows must keep that enumeration's order. The entries and count are
  // left empty here and filled in a copy for each field.
  constexpr RankChart RANKS[] = {
      {"top-addresses", "Top 10 addresses", "Visits", "Address", nullptr, 0},
      {"top-hosts", "Top 10 remote hosts", "Visits", "Host", nullptr, 0},
      {"top-users", "Top 10 users", "Visits", "User", nullptr, 0},
  };
  TopEntry entries[TOP_COUNT];
  for (std::size_t field = 0; field < TOP_FIELDS; ++field) {
    RankChart chart = RANKS[field];
    chart.entries = entries;
    chart.count = top_entries(static_cast<TopField>(field), entries);
    write_rank_section(chart, counted_visits(static_cast<TopField>(field)),
                       visit_figures.not_given[field]);
  }
  // These lists are skipped altogether when no wide file was read, rather than shown empty.
  if (visit_figures.wide_files > 0) write_wide_sections(entries);
  write_countries();
  // Shared by the platforms and the robots, so it must have room for the longer list. The
  // platforms are already written when robot_entries overwrites it.
  TopEntry ranked[ROBOT_KIND_LIMIT];
  write_rank_section({"top-platforms", "Platforms of people", "Visits", "Platform", ranked,
                      platform_entries(ranked), TextEncoding::UTF8},
                     visit_figures.people, 0);
  // Visits classed as robots for want of a browser text have no name to rank. They are taken off
  // the counted visits and shown as "not given": of 50 robot visits with 8 unnamed, 42 count for
  // the ranking.
  const std::uint64_t unnamed = visit_figures.per_robot[NO_BROWSER_TEXT];
  write_rank_section({"top-robots", "Robots and tools", "Visits", "Robot or tool", ranked,
                      robot_entries(ranked), TextEncoding::UTF8},
                     visit_figures.robots - unnamed, unnamed);
  put("</div>\n");
  write_notes(options);
  put(PAGE_END);
}

// Uses none of the figures, so it can be written when they were never computed. The error text may
// quote a file's path and therefore goes through put_html_text, unlike the fixed texts around it.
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
