// What the check's sources share: reporting one problem.
#pragma once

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
