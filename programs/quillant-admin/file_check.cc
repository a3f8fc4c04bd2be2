// The header, the field descriptors and the tail after the counted records.
#include "programs/quillant-admin/file_check.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/clock/calendar.h"
#include "engine/storage/database.h"
#include "engine/storage/record_walk.h"
#include "platform/ascii.h"
#include "profiles/schema.h"
#include "programs/quillant-admin/admin_commands.h"
#include "programs/quillant-admin/check_internal.h"
#include "programs/quillant-admin/progress.h"

namespace {


// Header problems wait until the layout is known: whether repair mends them depends on it.
struct PendingProblem {
  ProblemKind kind;
  std::uint64_t offset;
  char detail[DETAIL_SIZE];
};
constexpr std::size_t PENDING_CAPACITY = WIDE_FIELD_COUNT + 4;

struct HeaderFindings {
  const VisitorLayout* layout;  // seed or wide, as the read decided
  PendingProblem pending[PENDING_CAPACITY];
  std::size_t pending_count = 0;
  // What stops the check at once: the file is no dBase III file at all.
  bool fatal = false;
  ProblemKind fatal_kind = ProblemKind::VERSION;
  std::uint64_t fatal_offset = 0;
  std::uint32_t fatal_value = 0;
};

void add_pending(HeaderFindings* findings, ProblemKind kind, std::uint64_t offset,
                 const char* detail, ...) __attribute__((format(printf, 4, 5)));
void add_pending(HeaderFindings* findings, ProblemKind kind, std::uint64_t offset,
                 const char* detail, ...) {
  if (findings->pending_count == PENDING_CAPACITY) return;
  PendingProblem& problem = findings->pending[findings->pending_count++];
  problem.kind = kind;
  problem.offset = offset;
  std::va_list arguments;
  va_start(arguments, detail);
  std::vsnprintf(problem.detail, DETAIL_SIZE, detail, arguments);
  va_end(arguments);
}

// The words for what the programs' layout read found.
void word_finding(void* context, const LayoutReport& report) {
  HeaderFindings& findings = *static_cast<HeaderFindings*>(context);
  switch (report.finding) {
    case LayoutFinding::SHORT_HEADER:
    case LayoutFinding::VERSION:
      findings.fatal = true;
      findings.fatal_kind = report.finding == LayoutFinding::SHORT_HEADER
                                ? ProblemKind::SHORT_HEADER
                                : ProblemKind::VERSION;
      findings.fatal_offset = report.offset;
      findings.fatal_value = report.value;
      break;
    case LayoutFinding::DESCRIPTOR: {
      const unsigned char* at = report.bytes;
      const SchemaEntry& entry = schema_entry(report.value);
      add_pending(&findings, ProblemKind::DESCRIPTORS, report.offset,
                  "field %u is %.11s %c %u, the schema's is %s C %u", report.value + 1,
                  reinterpret_cast<const char*>(at),
                  at[TYPE_OFFSET] >= 0x20 ? at[TYPE_OFFSET] : '?', read_u16(at + WIDTH_OFFSET),
                  entry.name, entry.width);
      break;
    }
    case LayoutFinding::UNTERMINATED:
      add_pending(&findings, ProblemKind::DESCRIPTORS, report.offset, "%s",
                  "no 0x0D ends the field descriptors");
      break;
    case LayoutFinding::DESCRIPTOR_COUNT:
      add_pending(&findings, ProblemKind::DESCRIPTORS, report.offset,
                  "%u field descriptors, the schema has %u", report.value,
                  static_cast<unsigned>(findings.layout->fields));
      break;
    case LayoutFinding::HEADER_LENGTH:
      add_pending(&findings, ProblemKind::HEADER_LENGTH, report.offset,
                  "header length %u, the descriptors end at %u",
                  read_u16(report.bytes + HEADER_LENGTH_OFFSET), report.value);
      break;
    case LayoutFinding::RECORD_LENGTH:
      add_pending(&findings, ProblemKind::RECORD_LENGTH, report.offset,
                  "record length %u, the schema's is %u", report.value,
                  findings.layout->image_size);
      break;
  }
}

// The header and descriptors through the programs' own read; false when a read failed.
[[nodiscard]] bool check_header(const AdminFile& file, const ProblemOut& out) {
  CheckSummary& summary = *out.summary;
  HeaderFindings findings;
  findings.layout = &summary.layout;
  const LayoutReporter reporter = {word_finding, &findings};
  LayoutFault fault;
  const LayoutRead read =
      read_visitor_layout(file.handle, false, &summary.layout, &fault, &reporter);
  if (read == LayoutRead::READ_FAILED || read == LayoutRead::SIZE_FAILED) return false;
  if (findings.fatal) {
    // Not a dBase III file at all: nothing after this means anything.
    if (findings.fatal_kind == ProblemKind::SHORT_HEADER) {
      report_problem(out, ProblemKind::SHORT_HEADER, findings.fatal_offset, 0,
                     "the file ends at byte %u, inside its 32-byte header", findings.fatal_value);
    } else {
      report_problem(out, ProblemKind::VERSION, VERSION_OFFSET, 0,
                     "version byte 0x%02X, a dBase III file has 0x03", findings.fatal_value);
    }
    return true;
  }
  VisitorLayout& layout = summary.layout;
  note_progress(std::min<std::uint64_t>(layout.size, layout.data_start), file.size);
  // Records closer than the schema's bytes are measured by their own length here:
  // the programs refuse to write such a file, check says what it holds.
  if (layout.record_length > 0 && layout.record_length < layout.image_size &&
      layout.size >= layout.data_start) {
    const std::uint64_t own = (layout.size - layout.data_start) / layout.record_length;
    layout.whole = static_cast<std::uint32_t>(std::min<std::uint64_t>(layout.count, own));
    layout.end = layout.data_start + std::uint64_t{layout.whole} * layout.record_length;
  }
  // Whether records can be looked at, and where they start, is the programs' rule.
  summary.readable = fault == LayoutFault::NONE && layout.record_length > 0;
  for (std::size_t i = 0; i < findings.pending_count; ++i) {
    const PendingProblem& problem = findings.pending[i];
    report_problem(out, problem.kind, problem.offset, 0, "%s", problem.detail);
  }
  return true;
}

[[nodiscard]] bool is_flag(unsigned char byte) { return byte == LIVE_FLAG || byte == DELETED_FLAG; }

// A record as an append writes it: a flag, and in the schema's layout the rest
// as storage's stale-count rule takes it.
[[nodiscard]] bool well_formed(const unsigned char* image, const VisitorLayout& layout) {
  return layout.matches_schema ? record_well_formed(image) : is_flag(image[0]);
}

// Well-formed whole records after position, up to the first that is not; moves
// position past them.
[[nodiscard]] bool count_uncounted(const AdminFile& file, const VisitorLayout& layout,
                                   std::uint64_t* position, std::uint32_t* uncounted) {
  const std::uint64_t length = layout.record_length;
  const std::size_t per_block =
      static_cast<std::size_t>(std::max<std::uint64_t>(1, ADMIN_BLOCK_SIZE / length));
  while (layout.size - *position >= length) {
    std::size_t got = 0;
    if (!read_admin_bytes(file, *position, admin_block, per_block * length, &got)) return false;
    for (std::size_t at = 0; at + length <= got; at += length) {
      if (!well_formed(admin_block + at, layout)) return true;
      ++*uncounted;
      *position += length;
    }
    if (got < length) return true;
  }
  return true;
}

// What lies after the last whole record: the end marker alone, or not.
[[nodiscard]] bool check_end(const AdminFile& file, const ProblemOut& out, std::uint64_t position,
                             std::uint32_t next_record) {
  const VisitorLayout& layout = out.summary->layout;
  const std::uint64_t rest = layout.size - position;
  unsigned char first[2] = {}, last[2] = {};
  std::size_t got = 0;
  if (!read_admin_bytes(file, position, first, std::min<std::uint64_t>(rest, 2), &got))
    return false;
  if (rest >= 2 && !read_admin_bytes(file, layout.size - 2, last, 2, &got)) return false;
  const bool marker_first = rest >= 2 && first[0] == END_OF_DATA[0] && first[1] == END_OF_DATA[1];
  const bool marker_last = rest >= 2 && last[0] == END_OF_DATA[0] && last[1] == END_OF_DATA[1];
  if (rest == 0) {
    report_problem(out, ProblemKind::END_MARKER_MISSING, position, 0,
                   "no end marker after the last record");
  } else if (rest == 1 && first[0] == END_OF_FILE) {
    // The usual dBase end that other writers leave; the programs' next append writes 0D 1A.
    return true;
  } else if (marker_first) {
    if (rest == 2) return true;
    report_problem(out, ProblemKind::END_MARKER_MISPLACED, position, 0,
                   "%llu stray bytes follow the end marker",
                   static_cast<unsigned long long>(rest - 2));
  } else if (is_flag(first[0]) && rest < layout.record_length) {
    report_problem(out, ProblemKind::PARTIAL_RECORD, position, next_record,
                   "only %llu of the record's %u bytes are stored",
                   static_cast<unsigned long long>(marker_last ? rest - 2 : rest),
                   layout.record_length);
    if (marker_last) {
      report_problem(out, ProblemKind::END_MARKER_MISPLACED, layout.size - 2, 0,
                     "the end marker follows a partial record");
    } else {
      report_problem(out, ProblemKind::END_MARKER_MISSING, layout.size, 0,
                     "no end marker after the last record");
    }
  } else {
    report_problem(out, ProblemKind::END_MARKER_MISPLACED, position, 0,
                   "%llu bytes that are neither a record nor the end marker",
                   static_cast<unsigned long long>(rest));
  }
  return true;
}

// The count against the whole records stored, then the tail after them.
[[nodiscard]] bool check_tail(const AdminFile& file, const ProblemOut& out) {
  CheckSummary& summary = *out.summary;
  const VisitorLayout& layout = summary.layout;
  std::uint64_t position = layout.end;
  if (layout.count > layout.whole) {
    report_problem(out, ProblemKind::COUNT_BEYOND_STORED, position, layout.whole + 1,
                   "the header counts %u records, %u are stored whole", layout.count, layout.whole);
  }
  const std::uint64_t counted_end = position;
  std::uint32_t uncounted = 0;
  if (!count_uncounted(file, layout, &position, &uncounted)) return false;
  if (uncounted > 0) {
    report_problem(out, ProblemKind::UNCOUNTED_RECORDS, counted_end, layout.whole + 1,
                   layout.matches_schema ? "%u whole records after the count, repair counts them"
                                         : "%u whole records after the count",
                   uncounted);
  }
  summary.uncounted = uncounted;
  const std::uint64_t problems_before = summary.errors;
  if (!check_end(file, out, position, layout.whole + uncounted + 1)) return false;
  summary.tail_sound = summary.errors == problems_before;
  return true;
}

}  // namespace

bool is_stored_date(const std::string& text) { return is_calendar_date(text); }

bool check_structure(const AdminFile& file, ProblemSink sink, void* context,
                     CheckSummary* summary) {
  *summary = {};
  const ProblemOut out = {sink, context, summary};
  if (!check_header(file, out)) return false;
  if (!summary->readable) return true;
  return check_tail(file, out);
}

// report_problem calls its sink without a test, so a caller that wants just the layout still has
// to pass a function.
void ignore_problems(void*, const Problem&) {}

int read_layout_or_refuse(AdminFile* file, const LayoutRefusal& refusal, VisitorLayout* layout) {
  if (!lock_admin_header(*file)) {
    report_failure(file->path, "another program holds the header lock; try again");
    return EXIT_UNUSABLE;
  }
  CheckSummary summary;
  const bool read =
      refresh_admin_size(file) && check_header(*file, {ignore_problems, nullptr, &summary});
  (void)unlock_admin_header(*file);
  if (!read) {
    report_failure(file->path, refusal.read_failed);
    return EXIT_UNUSABLE;
  }
  if (!summary.readable || !summary.layout.matches_schema) {
    report_failure(file->path, refusal.wrong_layout);
    return refusal.wrong_layout_status;
  }
  *layout = summary.layout;
  return EXIT_SOUND;
}

bool check_visitor_file(AdminFile* file, ProblemSink sink, void* context, CheckSummary* summary) {
  // A lock held past the programs' own wait is stuck: the check goes on without it.
  const bool locked = lock_admin_header(*file);
  const bool read = refresh_admin_size(file) && check_structure(*file, sink, context, summary);
  if (locked) (void)unlock_admin_header(*file);
  if (!read) return false;
  if (!summary->readable) return true;
  return check_records(*file, {sink, context, summary});
}
