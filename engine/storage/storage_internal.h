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
