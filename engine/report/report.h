// The visit report: figures computed from one or several visitor files (the
// live one and its archives), written as one self-contained HTML page with
// inline SVG charts and a table of figures beside each, or as one JSON object.
//
// Every file is read whole and every figure computed before the first byte is
// written, so a missing or damaged file ends the report with an error text and
// no output at all; only the sink itself can fail afterwards.
//
//   ReportOptions options;                 // HTML, whole range
//   options.format = ReportFormat::JSON;   // --json
//   options.days = 30;                     // --days 30: every figure over the last 30 days
//   options.from = "2024/01/01";           // --from, --to: only the visits of those days
//   options.exclude = "192.0.2.7,10.0.0.0/8";  // --exclude: the owner's own visits left out
//   options.geoip_path = "country.mmdb";   // --geoip: a Countries section
//   char error[REPORT_ERROR_SIZE];
//   const int result = write_visit_report(paths, count, options, file_sink(stdout),
//                                         error, sizeof error);
//   if (result != REPORT_OK) fprintf(stderr, "quillant-admin: %s\n", error);
//
// No files at all (a site that recorded nothing yet) is a report of zero
// visits that says so. For -o OUT.html, a sink that opens the file at its
// first piece leaves no file behind when a visitor file fails. Memory stays below 8 MB for seed files whatever the
// files hold (a wide file adds the browser database: about 10 MB): records stream through one block into fixed tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

// Results of write_visit_report.
constexpr int REPORT_OK = 0;
constexpr int REPORT_FILE_MISSING = 1;  // a file would not open
constexpr int REPORT_FILE_DAMAGED = 2;  // not a visitor file, or fewer records than counted
constexpr int REPORT_READ_FAILED = 3;   // a read failed part-way
constexpr int REPORT_WRITE_FAILED = 4;  // the sink refused the output
constexpr int REPORT_BAD_REQUEST = 5;   // a bad exclusion, or more than MAX_REPORT_FILES
constexpr int REPORT_BAD_RANGE = 6;     // from or to is no date, to comes before from, or days
                                        // is given with either

constexpr std::size_t REPORT_ERROR_SIZE = 320;
constexpr std::size_t MAX_REPORT_FILES = 256;

enum class ReportFormat { HTML, JSON };

struct ReportOptions {
  ReportFormat format = ReportFormat::HTML;
  // Every figure covers only the last `days` days, ending on the day of the
  // newest records (the per-day figures start no earlier than the first visit);
  // 0: every day. Given with from or to, the report is REPORT_BAD_RANGE.
  std::uint32_t days = 0;
  // Only the records of these days (YYYY/MM/DD, inclusive) are counted; empty: open.
  // A chosen period is compared with the one of the same length just before it.
  std::string_view from = {}, to = {};
  // Addresses or CIDR blocks whose visits are left out, separated by commas or blanks.
  std::string_view exclude = {};
  // A MaxMind DB file for the Countries section; null or empty: the section says how to add one.
  const char* geoip_path = nullptr;
  // uap-core's regexes.yaml for the wide files' browser classes; null or empty: Debian's.
  const char* agents_path = nullptr;
  // The site's own host names, separated by commas or blanks: referrers from them are
  // the site's own pages, not referring sites ("www.example.org,example.org").
  std::string_view site_hosts = {};
  // Where the page links to the viewer ("/quillant/dunmere.exe?"); empty: no link.
  std::string_view viewer_url = {};
  // Where the page links to its figures as JSON ("?format=json"); empty: no link.
  std::string_view json_url = {};
};

// Takes the next piece of output; returns false when it could not.
using ReportSinkOp = bool(void* context, const char* bytes, std::size_t size);
struct ReportSink {
  ReportSinkOp* write;
  void* context;
};
// A sink writing to a C stream (stdout, or a file the caller opened "wb").
[[nodiscard]] ReportSink file_sink(std::FILE* stream);

// Reads paths[0..path_count) (none: nothing recorded yet), then writes the report to sink. On any result
// but REPORT_OK, error_text holds one line naming the file and what is wrong
// ("site/quillant.DBF: cannot be opened"); after a file error nothing was written.
[[nodiscard]] int write_visit_report(const char* const* paths, std::size_t path_count,
                                     const ReportOptions& options, ReportSink sink,
                                     char* error_text, std::size_t error_size);

// The HTML page saying that the report could not be made, and why (the
// error_text of a failed write_visit_report): REPORT_OK or REPORT_WRITE_FAILED.
[[nodiscard]] int write_report_failure_page(std::string_view error_text,
                                            const ReportOptions& options, ReportSink sink);
// The same as a JSON object, {"error": TEXT}.
[[nodiscard]] int write_report_failure_json(std::string_view error_text, ReportSink sink);

// The classes of one browser text, as the report counts them, for an export's
// columns: a wide file's whole AGENT through uap-core's database (as
// open_browser_columns loaded it), a seed file's 40 characters through the
// report's own tables (browser, version and system empty). robot: the robot's
// name, empty for a person. Valid until the next call or close_browser_columns.
struct BrowserColumns {
  std::string_view browser, version, system, robot;
};
// Loads the database (null or empty: Debian's); true when it loaded, else the
// whole texts fall back to the 40-character tables and browser_columns_note says why.
[[nodiscard]] bool open_browser_columns(const char* database);
[[nodiscard]] BrowserColumns browser_columns(std::string_view text, bool whole_text);
[[nodiscard]] std::string_view browser_columns_note();
void close_browser_columns();
