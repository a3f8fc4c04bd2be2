// The spool of visits that could not be stored: each waits as one file on a
// local disk until an append that holds the visitor file's header lock adds
// it, exactly once. docs/SPOOL.md gives the steps and why they are safe.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr const char* VISIT_SPOOLED_MESSAGE = "Visit Spooled";
constexpr const char* CANT_SPOOL_MESSAGE = "Can't Spool Visit";

// How much one drain adds: a visit's share (so no visitor waits long), or all.
enum class SpoolBound { ONE_VISIT, ALL };
constexpr std::uint32_t VISIT_DRAIN_RECORDS = 256;
constexpr std::uint64_t VISIT_DRAIN_MS = 20;

// The open or append that failed last may work later (a busy lock, a file
// system that did not answer, a rotation under way); a file refused as damaged
// or one without working locks will not. False too when the failed append's
// record may have reached the file (its write began and could not be undone).
[[nodiscard]] bool failure_may_pass();
// Writes the slot's current record, as an append would, to the spool, flushed
// before it returns; logs "Visit Spooled", or "Can't Spool Visit" and FILE_FAILED.
[[nodiscard]] int spool_current_record(std::size_t slot);

// Under the header lock with the count mended: adds what waits in the spool.
// Costs one look at the spool when nothing waits. Logs nothing.
[[nodiscard]] int drain_spool_locked(std::size_t slot, SpoolBound bound);
// Takes away the claims that this process's last drain added to the file and
// counted, once the header lock is let go; the next drain settles any left.
void let_go_of_drained_claims();
// The last drain of this process stopped at its bound with records left.
[[nodiscard]] bool spool_needs_drain();

struct DrainTally {
  std::uint32_t added = 0;
  std::uint32_t waiting = 0;  // left in the spool afterwards
};
// Opens the slot's file and, under its header lock, drains. FILE_FAILED with
// the logged message in last_error_text when the file could not be had.
[[nodiscard]] int drain_spool(std::size_t slot, SpoolBound bound, DrainTally* tally);

// Sees one record waiting for the visitor file: its name in the spool, the
// record number a drain claimed for it (0 when none) and its bytes. True stops.
using SpooledRecordVisitor = bool (*)(void* context, const char* name, std::uint32_t claimed,
                                      const unsigned char* image, std::size_t size);
// FILE_OK with nothing visited when there is no spool.
[[nodiscard]] int list_spooled_records(const char* visitor_path, SpooledRecordVisitor visit,
                                       void* context);
