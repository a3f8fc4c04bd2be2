// What the check's sources share: reporting one problem.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/storage/record_walk.h"
#include "programs/quillant-admin/file_check.h"


struct ProblemOut {
  ProblemSink sink;
  void* context;
  CheckSummary* summary;
};

// Counts the problem in the summary and hands it on; detail is a printf format.
void report_problem(const ProblemOut& out, ProblemKind kind, std::uint64_t offset,
                    std::uint32_t record, const char* detail, ...)
    __attribute__((format(printf, 5, 6)));

// Each counted record that is stored: flags, deleted count, field bytes, stamps.
[[nodiscard]] bool check_records(const AdminFile& file, const ProblemOut& out);

// Records are screened in groups small enough to stay in the first-level cache
// between the screen and a look at one of them.
constexpr std::size_t SCREEN_GROUP = 32;
// For `count` records (at most SCREEN_GROUP) `stride` bytes apart, in the schema's
// layout: *fitted, whether every byte is one a record write stores; and a bit for
// each record that is live with a good time and a date the calendar's memo holds
// (known_calendar_date). Those need no further look; the others get one.
[[nodiscard]] std::uint64_t screen_records(const unsigned char* records, std::size_t count,
                                           std::size_t stride, bool* fitted);
// Set by tests: the baseline x86-64 screen even where 32-byte vectors are there.
extern bool baseline_record_screen;
