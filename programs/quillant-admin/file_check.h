// What check finds in a visitor file: the header and descriptors against the
// schema, the count against the records stored, the tail after them, and each
// counted record. Problems go to a sink as they are found, so memory stays
// the same whatever the file's size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "programs/quillant-admin/admin_file.h"

enum class ProblemKind : unsigned {
  SHORT_HEADER,
  VERSION,
  HEADER_LENGTH,
  DESCRIPTORS,
  RECORD_LENGTH,
  COUNT_BEYOND_STORED,
  UNCOUNTED_RECORDS,
  PARTIAL_RECORD,
  END_MARKER_MISSING,
  END_MARKER_MISPLACED,
  DELETION_FLAG,
  FIELD_BYTES,
  DATE_SHAPE,
  TIME_SHAPE,
};

enum class Severity { ERROR, WARNING };

struct ProblemKindInfo {
  const char* name;  // as --json writes it
  Severity severity;
  bool mended_by_repair;  // when the file's layout is the schema's
  bool of_header;         // where it lies is a header field, not a record
};
const ProblemKindInfo& problem_kind_info(ProblemKind kind);

constexpr std::size_t DETAIL_SIZE = 112;

struct Problem {
  ProblemKind kind;
  std::uint64_t offset;
  std::uint32_t record;  // 0 for a problem of the header
  bool repairable;
  char detail[DETAIL_SIZE];
};

using ProblemSink = void (*)(void* context, const Problem& problem);

// The header as check reads it, and what repair needs to mend the file.
struct FileLayout {
  std::uint32_t count = 0;
  std::uint32_t record_length = 0;
  std::uint32_t header_length = 0;
  std::uint64_t data_start = 0;
  std::uint64_t size = 0;
  bool readable = false;             // long enough and version 3: records can be looked at
  bool matches_schema = false;       // descriptors and record length are the visitor file's
  std::uint32_t stored_counted = 0;  // counted records stored whole
  // Whole records after them, each well formed as the programs write records (a
  // flag, stamps of the stored shapes, fitted field bytes): repair counts them.
  std::uint32_t uncounted = 0;
  bool tail_sound = false;  // the end marker right after those, nothing else
};

struct CheckSummary {
  FileLayout layout;
  std::uint32_t deleted = 0;
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
  std::uint64_t repairable = 0;
};

// The header, the descriptors and the tail; false when a read failed.
[[nodiscard]] bool check_structure(const AdminFile& file, ProblemSink sink, void* context,
                                   CheckSummary* summary);
// A sink for the commands that want the layout only.
void ignore_problems(void* context, const Problem& problem);

// What a command that goes on to the records reports when it cannot.
struct LayoutRefusal {
  const char* read_failed;
  const char* wrong_layout;
  int wrong_layout_status;
};
// The size, the count and the layout as they are under the header lock, which is
// let go at once: EXIT_SOUND and *layout, or the failure reported and its status.
[[nodiscard]] int read_visitor_layout(AdminFile* file, const LayoutRefusal& refusal,
                                      FileLayout* layout);
// check_structure under the header lock (an append under way is no damage), with the
// file's size as it is then; then every counted record stored, read in large blocks.
[[nodiscard]] bool check_visitor_file(AdminFile* file, ProblemSink sink, void* context,
                                      CheckSummary* summary);
