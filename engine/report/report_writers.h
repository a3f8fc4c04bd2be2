// The two faces of the report, written from visit_figures through the report
// output. Internal to engine/report.
#pragma once

#include "engine/report/report.h"

void write_json_report(const ReportOptions& options);
// The whole HTML document, from <!DOCTYPE> to </html>, without a CGI header.
void write_html_report(const ReportOptions& options);
// A whole HTML document saying the report could not be made, and why.
void write_html_failure(std::string_view error_text, const ReportOptions& options);
