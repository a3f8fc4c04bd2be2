// The report's entry: every file counted first, then one face written.
#include "engine/report/report.h"

#include <cstdio>

#include "engine/report/figures.h"
#include "engine/report/report_output.h"
#include "engine/report/report_writers.h"
#include "engine/report/visit_files.h"

namespace {

bool write_to_stream(void* context, const char* bytes, std::size_t size) {
  return std::fwrite(bytes, 1, size, static_cast<std::FILE*>(context)) == size;
}

}  // namespace

ReportSink file_sink(std::FILE* stream) { return {write_to_stream, stream}; }

int write_visit_report(const char* const* paths, std::size_t path_count,
                       const ReportOptions& options, ReportSink sink, char* error_text,
                       std::size_t error_size) {
  if (error_size > 0) error_text[0] = '\0';
  if (path_count == 0 || path_count > MAX_REPORT_FILES) {
    std::snprintf(error_text, error_size, "a report takes 1 to %zu visitor files",
                  MAX_REPORT_FILES);
    return REPORT_BAD_REQUEST;
  }
  reset_figures();
  for (std::size_t i = 0; i < path_count; ++i) {
    const int result = count_visitor_file(paths[i], error_text, error_size);
    if (result != REPORT_OK) return result;
  }
  begin_output(sink);
  if (options.format == ReportFormat::JSON) {
    write_json_report(options);
  } else {
    write_html_report(options);
  }
  if (!finish_output()) {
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
