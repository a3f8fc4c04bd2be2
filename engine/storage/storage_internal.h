// What the storage sources share: the failure texts, exactly as pages show
// them, and little-endian field access.
#pragma once

#include <cstddef>
#include <cstdint>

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

// A lock held by another request is retried this long before the operation fails.
constexpr std::uint64_t LOCK_WAIT_MS = 2000;
// Pauses between tries of a busy lock, the last repeated until the bound.
constexpr unsigned LOCK_DELAYS_US[] = {50, 100, 200, 500, 1000, 2000, 5000};

// Copies text into a buffer of size bytes, cut to fit, always terminated.
void copy_text(char* out, const char* text, std::size_t size);

inline std::uint32_t read_u16(const unsigned char* at) {
  return at[0] | (static_cast<std::uint32_t>(at[1]) << 8);
}
inline std::uint32_t read_u32(const unsigned char* at) {
  return read_u16(at) | (read_u16(at + 2) << 16);
}
inline void write_u16(unsigned char* at, std::uint32_t value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}
inline void write_u32(unsigned char* at, std::uint32_t value) {
  write_u16(at, value);
  write_u16(at + 2, value >> 16);
}

// Forgets the program location the log is named from (start of a request).
void reset_log_location();
