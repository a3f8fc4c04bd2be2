// What check finds in a visitor file: the header and descriptors against the
// schema, the count against the records stored, the tail after them, and each
// counted record. Problems go to a sink as they are found, so memory stays
// the same whatever the file's size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/storage/database.h"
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

// The layout is the programs' own (read_visitor_layout); what check adds is the tail.
struct CheckSummary {
  VisitorLayout layout;
  bool readable = false;  // long enough and a visitor file: records can be looked at
  // Whole records after the counted ones, each well formed as the programs write
  // records (a flag, stamps of the stored shapes, fitted field bytes): repair counts them.
  std::uint32_t uncounted = 0;
  bool tail_sound = false;  // the end marker right after those, nothing else
  std::uint32_t deleted = 0;
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
  std::uint64_t repairable = 0;
};

// The header, the descriptors and the tail, the header lock held by the caller;
// false when a read failed.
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
[[nodiscard]] int read_layout_or_refuse(AdminFile* file, const LayoutRefusal& refusal,
                                        VisitorLayout* layout);
// check_structure under the header lock (an append under way is no damage), with the
// file's size as it is then; then every counted record stored, read in large blocks.
[[nodiscard]] bool check_visitor_file(AdminFile* file, ProblemSink sink, void* context,
                                      CheckSummary* summary);

// One block buffer for the tool's passes over a file (one pass at a time).
constexpr std::size_t ADMIN_BLOCK_SIZE = std::size_t{1} << 20;
extern unsigned char admin_block[ADMIN_BLOCK_SIZE];

// Sees `count` whole counted records, layout.record_length bytes apart, the first
// of them record `first` at byte `offset`; false ends the walk.
using RecordBlockVisit = bool(void* context, std::uint32_t first, std::uint64_t offset,
                              const unsigned char* records, std::uint64_t count);
enum class BlockWalk { DONE, READ_FAILED, STOPPED };
// The counted records stored whole, a block of them per read, through the programs'
// walk: what check, export and anonymise share. Blocks of at most block_size bytes
// (up to ADMIN_BLOCK_SIZE).
[[nodiscard]] BlockWalk walk_counted_records(const AdminFile& file, const VisitorLayout& layout,
                                             RecordBlockVisit* visit, void* context,
                                             std::size_t block_size = ADMIN_BLOCK_SIZE);
// The counted records first..last alone, read into the caller's buffer of `size`
// bytes (room for one record image at least), for a pass split between threads:
// no progress is shown, that is the caller's.
[[nodiscard]] BlockWalk walk_counted_part(const AdminFile& file, const VisitorLayout& layout,
                                          std::uint32_t first, std::uint32_t last,
                                          unsigned char* buffer, std::size_t size,
                                          RecordBlockVisit* visit, void* context);

// A record's DATE (the 10 bytes at `at`) and TIME (8 bytes) by the programs' one
// rule (engine/clock/calendar.h): a day of the calendar, a time of the clock.
[[nodiscard]] bool date_shaped(const unsigned char* at);
[[nodiscard]] bool time_shaped(const unsigned char* at);
