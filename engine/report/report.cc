// The report's entry: every file counted first, then one face written.
#include "engine/report/report.h"

#include <cstdio>

#include "engine/report/address_facts.h"
#include "engine/report/agent_classes.h"
#include "engine/report/figures.h"
#include "engine/report/record_pass.h"
#include "engine/report/report_output.h"
#include "engine/report/report_writers.h"
#include "engine/report/robot_names.h"
#include "engine/report/visit_files.h"

namespace {

// A short write counts as failure: true only when fwrite took all `size` bytes.
bool write_to_stream(void* context, const char* bytes, std::size_t size) {
  return std::fwrite(bytes, 1, size, static_cast<std::FILE*>(context)) == size;
}

}  // namespace

// The sink only borrows the stream. Nothing here flushes or closes it, so both stay with the
// caller.
ReportSink file_sink(std::FILE* stream) { return {write_to_stream, stream}; }

namespace {

// The day of a --from or --to date, or NO_DAY when open; false when it is no date.
[[nodiscard]] bool range_day(std::string_view text, std::string_view name, std::uint32_t* day,
                             char* error_text, std::size_t error_size) {
  *day = text.empty() ? NO_DAY : parse_date(text);
  // NO_DAY has two meanings here: an open end when the text is empty, which is fine, and an
  // unreadable date when it is not.
  if (text.empty() || *day != NO_DAY) return true;
  // The views need not end in a zero byte, so lengths are passed explicitly; at most 40 characters
  // of the bad text are quoted.
  std::snprintf(error_text, error_size,
                "%.*s: expected a date as YYYY/MM/DD from 1900/01/01 to 2099/12/31, not \"%.*s\"",
                static_cast<int>(name.size()), name.data(),
                static_cast<int>(text.size() < 40 ? text.size() : 40), text.data());
  return false;
}

// The period the figures cover, and the one before it of the same length: from a
// range, or from the last `days` days ending on the newest records' day.
void choose_period(const char* const* paths, std::size_t path_count, const ReportOptions& options,
                   std::uint32_t from, std::uint32_t to) {
  if (options.days == 0 && from == NO_DAY && to == NO_DAY) {
    count_only_range(NO_DAY, NO_DAY, NO_DAY);
    return;
  }
  // The files are searched for their newest day only when `to` is open.
  const std::uint32_t newest = to != NO_DAY ? to : newest_day(paths, path_count);
  if (options.days > 0) {
    if (newest == NO_DAY) {
      count_only_range(NO_DAY, NO_DAY, NO_DAY);
      return;
    }
    // Both ends count: with newest 100 and days 7, from is 94. Days are unsigned, so a span
    // reaching below day 0 starts at 0 instead of wrapping.
    from = newest >= options.days - 1 ? newest - (options.days - 1) : 0;
    to = newest;
  }
  std::uint32_t earlier = NO_DAY;
  // For 94 to 100 the length is 7 and earlier is 87, so days 87 to 93 are compared. If the
  // calendar has no room for a full earlier period, earlier stays NO_DAY and no record falls into
  // it.
  if (from != NO_DAY && newest != NO_DAY && newest >= from) {
    const std::uint32_t length = newest - from + 1;
    if (from >= length) earlier = from - length;
  }
  count_only_range(from, to, earlier);
}

[[nodiscard]] int prepare(const char* const* paths, std::size_t path_count,
                          const ReportOptions& options, char* error_text,
                          std::size_t error_size) {
  if (path_count > MAX_REPORT_FILES) {
    std::snprintf(error_text, error_size, "a report takes at most %zu visitor files",
                  MAX_REPORT_FILES);
    return REPORT_BAD_REQUEST;
  }
  // The record pass reads its range from the figures, so they are reset before choose_period sets
  // it.
  reset_figures();
  std::uint32_t from = NO_DAY, to = NO_DAY;
  if (!range_day(options.from, "from", &from, error_text, error_size) ||
      !range_day(options.to, "to", &to, error_text, error_size)) {
    return REPORT_BAD_RANGE;
  }
  // Equal ends are allowed and cover a single day.
  if (from != NO_DAY && to != NO_DAY && from > to) {
    std::snprintf(error_text, error_size, "to: the range ends before it begins (from)");
    return REPORT_BAD_RANGE;
  }
  if (options.days > 0 && (from != NO_DAY || to != NO_DAY)) {
    std::snprintf(error_text, error_size,
                  "days: cannot be given with from or to; ask for the last N days or for a range");
    return REPORT_BAD_RANGE;
  }
  choose_period(paths, path_count, options, from, to);
  // Exclusions and the country database must be in place before the first file is read, since both
  // are applied while records are counted.
  if (!add_exclusions(options.exclude, error_text, error_size)) return REPORT_BAD_REQUEST;
  const char* geoip = options.geoip_path;
  // A build without GeoIP support ignores the path instead of failing.
  if (geoip != nullptr && geoip[0] != '\0' && geoip_built() && !use_country_database(geoip)) {
    std::snprintf(error_text, error_size, "%s: cannot be opened as a MaxMind DB (.mmdb) file",
                  geoip);
    return REPORT_FILE_MISSING;
  }
  return REPORT_OK;
}

}  // namespace

// Every file is counted before output begins, so a bad request or unreadable file returns its
// error with nothing sent to the sink. The figures and databases are shared globals, so reports
// must run one at a time.
int write_visit_report(const char* const* paths, std::size_t path_count,
                       const ReportOptions& asked, ReportSink sink, char* error_text,
                       std::size_t error_size) {
  if (error_size > 0) error_text[0] = '\0';
  // More days than the calendar holds are every day.
  ReportOptions options = asked;
  if (options.days >= DAY_COUNT) options.days = 0;
  // Only the path is set here; the database is opened when the first wide file is counted.
  use_agent_database(options.agents_path);
  use_site_hosts(options.site_hosts);
  int result = prepare(paths, path_count, options, error_text, error_size);
  for (std::size_t i = 0; result == REPORT_OK && i < path_count; ++i) {
    result = count_visitor_file(paths[i], error_text, error_size);
  }
  // Runs after failures too, and before writing, which needs only the finished figures.
  finish_address_facts();
  if (result != REPORT_OK) {
    finish_agent_classes();
    return result;
  }
  begin_output(sink);
  if (options.format == ReportFormat::JSON) {
    write_json_report(options);
  } else {
    write_html_report(options);
  }
  const bool written = finish_output();
  // The figures may hold names belonging to the browser database, so it is closed only after the
  // output is finished.
  finish_agent_classes();
  if (!written) {
    std::snprintf(error_text, error_size, "the report could not be written out");
    return REPORT_WRITE_FAILED;
  }
  return REPORT_OK;
}

int write_report_failure_page(std::string_view error_text, const ReportOptions& options,
                              ReportSink sink) {
  begin_output(sink);
  write_html_failure(error_text, options);
  return finish_output() ? REPORT_OK : REPORT_WRITE_FAILED;
}

int write_report_failure_json(std::string_view error_text, ReportSink sink) {
  begin_output(sink);
  put("{\"error\":");
  put_json_string(error_text);
  put("}\n");
  return finish_output() ? REPORT_OK : REPORT_WRITE_FAILED;
}

bool open_browser_columns(const char* database) {
  return open_agent_classes(database) == AGENT_DATABASE_LOADED;
}

// Without the whole text only a robot's name can be told, and the other columns stay empty. With
// it, the answer's views point into the classifier's data.
BrowserColumns browser_columns(std::string_view text, bool whole_text) {
  if (!whole_text) {
    const BrowserClass found = classify_browser(text);
    return {{}, {}, {}, found.robot == PERSON ? std::string_view() : robot_name(found.robot)};
  }
  const AgentClass& agent = classify_agent(text);
  return {agent.browser, agent.major, agent.system, agent.robot ? agent.robot_name : ""};
}

std::string_view browser_columns_note() { return agent_classes_note(); }

// Names taken from browser_columns must be used or copied before this call.
void close_browser_columns() { close_agent_classes(); }
