// The two faces of the report, written from visit_figures through the report
// output. Internal to engine/report.
#pragma once

#include <iterator>

#include "engine/report/report.h"
#include "engine/report/top_counts.h"
#include "engine/report/utf8_text.h"

// How each of the wide files' lists reads its texts: pages and referring hosts are
// the file's own, browsers, versions and systems the database's names.
constexpr TextEncoding WIDE_TEXTS[] = {TextEncoding::LATIN1, TextEncoding::LATIN1,
                                       TextEncoding::UTF8, TextEncoding::UTF8,
                                       TextEncoding::UTF8};
static_assert(std::size(WIDE_TEXTS) == static_cast<std::size_t>(WideTop::COUNT) &&
              static_cast<std::size_t>(WideTop::BROWSER) == 2);

void write_json_report(const ReportOptions& options);
// The whole HTML document, from <!DOCTYPE> to </html>, without a CGI header.
void write_html_report(const ReportOptions& options);
// A whole HTML document saying the report could not be made, and why.
void write_html_failure(std::string_view error_text, const ReportOptions& options);
