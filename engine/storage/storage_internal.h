// What the storage sources share: the failure texts, exactly as pages show
// them, and the lock wait's bounds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/storage/record_walk.h"

constexpr const char* CANT_CREATE_MESSAGE = "Can't Create New File";
constexpr const char* CANT_APPEND_MESSAGE = "Can't Append File";
constexpr const char* SEEK_ERROR_MESSAGE = "File Record Seek Error";
constexpr const char* READ_ERROR_MESSAGE = "File Record Read Error";
constexpr const char* WRITE_ERROR_MESSAGE = "File Record Write Error";
constexpr const char* FLUSH_ERROR_MESSAGE = "File Cache Flush Error Has Occured";
constexpr const char* INCORRECT_FILE_MESSAGE = "InCorrect Database File";
constexpr const char* LOCK_ERROR_MESSAGE = "File Record Lock Error Has Occured";
constexpr const char* LOCK_UNSUPPORTED_MESSAGE = "File Lock Not Supported";
constexpr const char* UNLOCK_ERROR_MESSAGE = "File Record Unlock Error Has Occured";
// Notices of mends that let an append go on.
constexpr const char* COUNT_MENDED_MESSAGE = "Record Count Mended";
constexpr const char* FILE_ROTATED_MESSAGE = "Visitor File Rotated";

// The last append failed on the way to a new file at the size limit: a
// failure that may pass.
extern bool rotation_failed;
// The last append failed after its write began and could not be undone for
// sure: the record may be in the file (another host may count it in).
extern bool append_left_unsure;

// A lock held by another request is retried for LOCK_WAIT_MS (platform.h) before
// the operation fails. Pauses between tries of a busy lock, the last repeated until the bound.
constexpr unsigned LOCK_DELAYS_US[] = {50, 100, 200, 500, 1000, 2000, 5000};

// Copies text into a buffer of size bytes, cut to fit, always terminated.
void copy_text(char* out, const char* text, std::size_t size);

// The program's own path pieces, which the log is named after; empty at the
// start of a request.
constexpr std::size_t LOG_PIECE_SIZE = 256;
extern char log_drive[LOG_PIECE_SIZE];
extern char log_directory[LOG_PIECE_SIZE];
extern char log_base_name[LOG_PIECE_SIZE];

// The steps of a write that record_append.cc puts together (records.cc).
// The current record, with the end marker after it in an append, in one write and one flush.
[[nodiscard]] int write_record_image(std::size_t slot, bool with_end_marker);
// FILE_FAILED, logged, when the file's records are shorter than the schema's.
[[nodiscard]] int check_record_room(std::size_t slot);
// FILE_FAILED, logged, when the count allows the record but the file does not hold it whole.
[[nodiscard]] int check_rewrite_reach(std::size_t slot, std::uint32_t record);
// An append that failed after its write began: the old header, the counted records and the end
// marker, as before; append_left_unsure when a step failed.
void undo_append(std::size_t slot, const unsigned char* old_header, std::uint64_t record_start);
// The record's lock is held: write it, then let go of the lock.
[[nodiscard]] int write_and_unlock(std::size_t slot, std::uint32_t record);
