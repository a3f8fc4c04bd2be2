// The header, the field descriptors and the tail after the counted records.
#include "programs/quillant-admin/file_check.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/storage/database.h"
#include "engine/storage/record_walk.h"
#include "platform/ascii.h"
#include "profiles/schema.h"
#include "programs/quillant-admin/check_internal.h"
#include "programs/quillant-admin/stamp_shapes.h"

namespace {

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

// dBase allows 255 fields: room for all their descriptors and the terminator.
constexpr std::size_t HEADER_AREA_SIZE = HEADER_SIZE + DESCRIPTOR_SIZE * 255 + 1;
unsigned char header_area[HEADER_AREA_SIZE];
constexpr std::size_t TAIL_BLOCK_SIZE = 1 << 20;
unsigned char tail_block[TAIL_BLOCK_SIZE];

// Header problems wait until the layout is known: whether repair mends them depends on it.
struct PendingProblem {
  ProblemKind kind;
  std::uint64_t offset;
  char detail[DETAIL_SIZE];
};
constexpr std::size_t PENDING_CAPACITY = FIELD_COUNT + 4;

struct HeaderFindings {
  PendingProblem pending[PENDING_CAPACITY];
  std::size_t pending_count = 0;
  bool descriptors_match = true;
};

void add_pending(HeaderFindings* findings, ProblemKind kind, std::uint64_t offset,
                 const char* detail) {
  if (findings->pending_count == PENDING_CAPACITY) return;
  PendingProblem& problem = findings->pending[findings->pending_count++];
  problem.kind = kind;
  problem.offset = offset;
  std::snprintf(problem.detail, DETAIL_SIZE, "%s", detail);
}

[[nodiscard]] bool descriptor_matches(const unsigned char* descriptor, const SchemaEntry& entry) {
  // Names match ignoring case, as the programs read them, and end where the schema's end.
  const std::size_t length = std::strlen(entry.name);
  for (std::size_t i = 0; i < NAME_FIELD_SIZE; ++i) {
    const char wanted = i < length ? lower_ascii(entry.name[i]) : '\0';
    if (lower_ascii(static_cast<char>(descriptor[i])) != wanted) return false;
  }
  return descriptor[TYPE_OFFSET] == 'C' && read_u16(descriptor + WIDTH_OFFSET) == entry.width;
}

// The descriptors from byte 32 to the 0x0D that ends them, against the schema.
void check_descriptors(std::size_t got, FileLayout* layout, HeaderFindings* findings) {
  std::size_t at = HEADER_SIZE, fields = 0;
  char text[DETAIL_SIZE];
  while (at < got && header_area[at] != HEADER_TERMINATOR && at + DESCRIPTOR_SIZE <= got) {
    if (fields < FIELD_COUNT && !descriptor_matches(header_area + at, VISITOR_SCHEMA[fields])) {
      const SchemaEntry& entry = VISITOR_SCHEMA[fields];
      std::snprintf(text, DETAIL_SIZE, "field %u is %.11s %c %u, the schema's is %s C %u",
                    static_cast<unsigned>(fields + 1),
                    reinterpret_cast<const char*>(header_area + at),
                    header_area[at + TYPE_OFFSET] >= 0x20 ? header_area[at + TYPE_OFFSET] : '?',
                    read_u16(header_area + at + WIDTH_OFFSET), entry.name, entry.width);
      add_pending(findings, ProblemKind::DESCRIPTORS, at, text);
      findings->descriptors_match = false;
    }
    ++fields;
    at += DESCRIPTOR_SIZE;
  }
  const bool terminated = at < got && header_area[at] == HEADER_TERMINATOR;
  if (!terminated) {
    add_pending(findings, ProblemKind::DESCRIPTORS, at, "no 0x0D ends the field descriptors");
    findings->descriptors_match = false;
  } else if (fields != FIELD_COUNT) {
    std::snprintf(text, DETAIL_SIZE, "%u field descriptors, the schema has %u",
                  static_cast<unsigned>(fields), static_cast<unsigned>(FIELD_COUNT));
    add_pending(findings, ProblemKind::DESCRIPTORS, HEADER_SIZE, text);
    findings->descriptors_match = false;
  }
  const std::uint32_t ends_at = static_cast<std::uint32_t>(at + 1);
  if (terminated && layout->header_length != ends_at) {
    std::snprintf(text, DETAIL_SIZE, "header length %u, the descriptors end at %u",
                  layout->header_length, ends_at);
    add_pending(findings, ProblemKind::HEADER_LENGTH, HEADER_LENGTH_OFFSET, text);
  }
}

// Version, count, lengths and descriptors; false when a read failed.
[[nodiscard]] bool check_header(const AdminFile& file, const ProblemOut& out) {
  FileLayout& layout = out.summary->layout;
  std::size_t got = 0;
  if (!read_admin_bytes(file, 0, header_area, HEADER_AREA_SIZE, &got)) return false;
  if (got < HEADER_SIZE) {
    report_problem(out, ProblemKind::SHORT_HEADER, got, 0,
                   "the file ends at byte %u, inside its 32-byte header",
                   static_cast<unsigned>(got));
    return true;
  }
  if (header_area[VERSION_OFFSET] != DBF_VERSION) {
    // Not a dBase III file at all: nothing after this byte means anything.
    report_problem(out, ProblemKind::VERSION, VERSION_OFFSET, 0,
                   "version byte 0x%02X, a dBase III file has 0x03", header_area[VERSION_OFFSET]);
    return true;
  }
  layout.count = read_u32(header_area + COUNT_OFFSET);
  layout.header_length = read_u16(header_area + HEADER_LENGTH_OFFSET);
  layout.record_length = read_u16(header_area + RECORD_LENGTH_OFFSET);
  HeaderFindings findings;
  check_descriptors(got, &layout, &findings);
  // Whether records can be looked at, and where they start, is the programs' rule.
  VisitorLayout visitor;
  const bool visitor_file =
      check_layout_bytes(header_area, got, layout.size, &visitor) == LayoutFault::NONE;
  layout.data_start = visitor.data_start;
  layout.readable =
      visitor_file && layout.record_length > 0 && layout.size >= layout.data_start;
  if (layout.record_length != SCHEMA_RECORD_SIZE) {
    char text[DETAIL_SIZE];
    std::snprintf(text, DETAIL_SIZE, "record length %u, the schema's is %u", layout.record_length,
                  SCHEMA_RECORD_SIZE);
    add_pending(&findings, ProblemKind::RECORD_LENGTH, RECORD_LENGTH_OFFSET, text);
  }
  layout.matches_schema =
      findings.descriptors_match && layout.record_length == SCHEMA_RECORD_SIZE;
  for (std::size_t i = 0; i < findings.pending_count; ++i) {
    const PendingProblem& problem = findings.pending[i];
    report_problem(out, problem.kind, problem.offset, 0, "%s", problem.detail);
  }
  return true;
}

[[nodiscard]] bool is_flag(unsigned char byte) { return byte == LIVE_FLAG || byte == DELETED_FLAG; }

// A record as an append writes it: a flag, and in the schema's layout DATE and
// TIME of the stamped shapes and only bytes that fit_value lets through.
[[nodiscard]] bool well_formed(const unsigned char* image, const FileLayout& layout) {
  if (!is_flag(image[0])) return false;
  if (!layout.matches_schema) return true;
  for (std::size_t at = 1; at < SCHEMA_RECORD_SIZE; ++at) {
    if (image[at] < 0x20 || image[at] > 0x7B) return false;
  }
  return date_shaped(image + 1) && time_shaped(image + 1 + VISITOR_SCHEMA[DATE_FIELD].width);
}

// Well-formed whole records after position, up to the first that is not; moves
// position past them.
[[nodiscard]] bool count_uncounted(const AdminFile& file, const FileLayout& layout,
                                   std::uint64_t* position, std::uint32_t* uncounted) {
  const std::uint64_t length = layout.record_length;
  const std::size_t per_block =
      static_cast<std::size_t>(std::max<std::uint64_t>(1, TAIL_BLOCK_SIZE / length));
  while (layout.size - *position >= length) {
    std::size_t got = 0;
    if (!read_admin_bytes(file, *position, tail_block, per_block * length, &got)) return false;
    for (std::size_t at = 0; at + length <= got; at += length) {
      if (!well_formed(tail_block + at, layout)) return true;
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
  FileLayout& layout = out.summary->layout;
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
  FileLayout& layout = out.summary->layout;
  const std::uint64_t length = layout.record_length;
  const std::uint64_t whole = (layout.size - layout.data_start) / length;
  layout.stored_counted = static_cast<std::uint32_t>(std::min<std::uint64_t>(layout.count, whole));
  std::uint64_t position = layout.data_start + layout.stored_counted * length;
  if (layout.count > layout.stored_counted) {
    report_problem(out, ProblemKind::COUNT_BEYOND_STORED, position, layout.stored_counted + 1,
                   "the header counts %u records, %u are stored whole", layout.count,
                   layout.stored_counted);
  }
  const std::uint64_t counted_end = position;
  std::uint32_t uncounted = 0;
  if (!count_uncounted(file, layout, &position, &uncounted)) return false;
  if (uncounted > 0) {
    report_problem(out, ProblemKind::UNCOUNTED_RECORDS, counted_end, layout.stored_counted + 1,
                   layout.matches_schema ? "%u whole records after the count, repair counts them"
                                         : "%u whole records after the count",
                   uncounted);
  }
  layout.uncounted = uncounted;
  const std::uint64_t problems_before = out.summary->errors;
  if (!check_end(file, out, position, layout.stored_counted + uncounted + 1)) return false;
  layout.tail_sound = out.summary->errors == problems_before;
  return true;
}

}  // namespace

const ProblemKindInfo& problem_kind_info(ProblemKind kind) {
  return PROBLEM_KINDS[static_cast<unsigned>(kind)];
}

void report_problem(const ProblemOut& out, ProblemKind kind, std::uint64_t offset,
                    std::uint32_t record, const char* detail, ...) {
  const ProblemKindInfo& info = problem_kind_info(kind);
  Problem problem = {
      kind, offset, record, info.mended_by_repair && out.summary->layout.matches_schema, {}};
  std::va_list arguments;
  va_start(arguments, detail);
  std::vsnprintf(problem.detail, DETAIL_SIZE, detail, arguments);
  va_end(arguments);
  // Details quote the file's own bytes: only printable ASCII goes out.
  for (char* at = problem.detail; *at != '\0'; ++at) {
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

bool check_structure(const AdminFile& file, ProblemSink sink, void* context,
                     CheckSummary* summary) {
  *summary = {};
  summary->layout.size = file.size;
  const ProblemOut out = {sink, context, summary};
  if (!check_header(file, out)) return false;
  if (!summary->layout.readable) return true;
  return check_tail(file, out);
}

void ignore_problems(void*, const Problem&) {}

int read_visitor_layout(AdminFile* file, const LayoutRefusal& refusal, FileLayout* layout) {
  if (!lock_admin_header(*file)) {
    report_failure(file->path, "another program holds the header lock; try again");
    return EXIT_UNUSABLE;
  }
  CheckSummary summary;
  const bool read =
      refresh_admin_size(file) && check_structure(*file, ignore_problems, nullptr, &summary);
  (void)unlock_admin_header(*file);
  if (!read) {
    report_failure(file->path, refusal.read_failed);
    return EXIT_UNUSABLE;
  }
  if (!summary.layout.readable || !summary.layout.matches_schema) {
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
  if (!summary->layout.readable) return true;
  return check_records(*file, {sink, context, summary});
}
