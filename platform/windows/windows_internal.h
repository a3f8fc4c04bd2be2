// Shared pieces of the Windows table: handle mapping, the bounded wait on
// ranges another request has locked, and every operation the table lists.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "platform/paths.h"
#include "platform/platform.h"

namespace windows {

inline FileHandle to_file_handle(HANDLE handle) { return reinterpret_cast<FileHandle>(handle); }
inline HANDLE to_native(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }
[[nodiscard]] inline bool usable(FileHandle handle) {
  return handle != NO_FILE && handle != INVALID_FILE;
}

// Byte-range locks here are mandatory: a read or write of bytes another
// request has locked fails with ERROR_LOCK_VIOLATION. Such a call is retried
// for as long as a lock is waited for, since the holder needs milliseconds.
constexpr unsigned LOCKED_RANGE_PAUSE_MS = 1;

// Closes and removes a created file that was never published (true); false,
// and nothing done, for any other handle.
[[nodiscard]] bool discard_if_unpublished(HANDLE handle);

#include "platform/platform_operations.inc"

}  // namespace windows
