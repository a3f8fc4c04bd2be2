// The kinds of problem check finds, and the one way each is counted and handed on.
#include <cstdarg>
#include <cstdio>

#include "engine/clock/calendar.h"
#include "programs/quillant-admin/check_internal.h"
#include "programs/quillant-admin/file_check.h"

namespace {

// Holds the fixed facts of each kind of problem and turns a finding into a Problem that is
// formatted, cleaned, counted and handed to the caller's sink. The table is indexed by the number
// of the ProblemKind, so a row must stand at its enumerator's place.
constexpr ProblemKindInfo PROBLEM_KINDS[] = {
    {"short_header", Severity::ERROR, false, true},
    {"version", Severity::ERROR, false, true},
    {"header_length", Severity::ERROR, true, true},
    {"descriptors", Severity::ERROR, false, true},
    {"record_length", Severity::ERROR, false, true},
    {"count_beyond_stored", Severity::ERROR, true, false},
    {"uncounted_records", Severity::ERROR, true, false},
    {"partial_record", Severity::ERROR, true, false},
    {"end_marker_missing", Severity::ERROR, true, false},
    {"end_marker_misplaced", Severity::ERROR, true, false},
    {"deletion_flag", Severity::ERROR, false, false},
    {"field_bytes", Severity::WARNING, false, false},
    {"date_shape", Severity::WARNING, false, false},
    {"time_shape", Severity::WARNING, false, false},
};

}  // namespace

const ProblemKindInfo& problem_kind_info(ProblemKind kind) {
  return PROBLEM_KINDS[static_cast<unsigned>(kind)];
}

bool date_shaped(const unsigned char* at) {
  return is_calendar_date({reinterpret_cast<const char*>(at), DATE_TEXT_LENGTH});
}

bool time_shaped(const unsigned char* at) {
  return parse_time({reinterpret_cast<const char*>(at), 8}) >= 0;
}

void report_problem(const ProblemOut& out, ProblemKind kind, std::uint64_t offset,
                    std::uint32_t record, const char* detail, ...) {
  const ProblemKindInfo& info = problem_kind_info(kind);
  // Both must hold: repair mends this kind, and the layout is the schema's. The summary's layout
  // must therefore be filled in before a repairable problem is reported.
  Problem problem = {
      kind, offset, record, info.mended_by_repair && out.summary->layout.matches_schema, {}};
  std::va_list arguments;
  va_start(arguments, detail);
  // A detail too long for DETAIL_SIZE is cut, still ending in a NUL.
  std::vsnprintf(problem.detail, DETAIL_SIZE, detail, arguments);
  va_end(arguments);
  // Details quote the file's own bytes: only printable ASCII goes out.
  for (char* at = problem.detail; *at != '\0'; ++at) {
    // Works whether char is signed or not: byte 0xE9 is negative and below 0x20, or 233 and above
    // 0x7E.
    if (*at < 0x20 || *at > 0x7E) *at = '?';
  }
  if (info.severity == Severity::ERROR) {
    ++out.summary->errors;
  } else {
    ++out.summary->warnings;
  }
  if (problem.repairable) ++out.summary->repairable;
  out.sink(out.context, problem);
}
