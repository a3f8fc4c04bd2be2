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
//   options.days = 30;                     // --days 30
//   char error[REPORT_ERROR_SIZE];
//   const int result = write_visit_report(paths, count, options, file_sink(stdout),
//                                         error, sizeof error);
//   if (result != REPORT_OK) fprintf(stderr, "quillant-admin: %s\n", error);
//
// For -o OUT.html, a sink that opens the file at its first piece leaves no
// file behind when a visitor file fails. Memory stays below 8 MB whatever the
// files hold: records stream through one 1 MiB block into fixed tables.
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
constexpr int REPORT_BAD_REQUEST = 5;   // no files, or more than MAX_REPORT_FILES

constexpr std::size_t REPORT_ERROR_SIZE = 320;
constexpr std::size_t MAX_REPORT_FILES = 256;

enum class ReportFormat { HTML, JSON };

struct ReportOptions {
  ReportFormat format = ReportFormat::HTML;
  // The per-day chart, table and per_day list show the last `days` days,
  // ending on the last date of the records (earlier days without visits as
  // zero); 0 shows the whole range. Every other figure covers every record.
  std::uint32_t days = 0;
  // Where the page links to the viewer ("/quillant/dunmere.exe?"); empty: no link.
  std::string_view viewer_url = {};
};

// Takes the next piece of output; returns false when it could not.
using ReportSinkOp = bool(void* context, const char* bytes, std::size_t size);
struct ReportSink {
  ReportSinkOp* write;
  void* context;
};
// A sink writing to a C stream (stdout, or a file the caller opened "wb").
[[nodiscard]] ReportSink file_sink(std::FILE* stream);

// Reads paths[0..path_count), then writes the report to sink. On any result
// but REPORT_OK, error_text holds one line naming the file and what is wrong
// ("site/quillant.DBF: cannot be opened"); after a file error nothing was written.
[[nodiscard]] int write_visit_report(const char* const* paths, std::size_t path_count,
                                     const ReportOptions& options, ReportSink sink,
                                     char* error_text, std::size_t error_size);

// The HTML page saying that the report could not be made, and why (the
// error_text of a failed write_visit_report): REPORT_OK or REPORT_WRITE_FAILED.
[[nodiscard]] int write_report_failure_page(std::string_view error_text,
                                            const ReportOptions& options, ReportSink sink);
