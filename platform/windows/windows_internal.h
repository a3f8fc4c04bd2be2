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
constexpr std::uint64_t LOCKED_RANGE_WAIT_MS = 2000;
constexpr unsigned LOCKED_RANGE_PAUSE_MS = 1;

// Closes and removes a created file that was never published (true); false,
// and nothing done, for any other handle.
[[nodiscard]] bool discard_if_unpublished(HANDLE handle);

// Files.
OpenExistingOp open_existing;
CreateNewOp create_new;
PublishCreatedOp publish_created;
ReadAtOp read_at;
WriteAtOp write_at;
AppendBytesOp append_bytes;
SeekOp seek;
FlushFileOp flush_file;
TruncateFileOp truncate_file;
LockRangeOp lock_range;
UnlockRangeOp unlock_range;
CloseFileOp close_file;

// Security.
OpenProcessTokenOp open_process_token;
GetTokenUserOp get_token_user;
TokenUserSidOp token_user_sid;
AllocateAndInitializeSidOp allocate_and_initialize_sid;
FreeSidOp free_sid;
GetLengthSidOp get_length_sid;
CopySidOp copy_sid;
InitializeAccessListOp initialize_access_list;
AddAccessAllowedOp add_access_allowed;
InitializeDescriptorOp initialize_descriptor;
SetDescriptorAccessListOp set_descriptor_access_list;
AllocateOp allocate;
ReleaseOp release;

// Clock, pauses and process I/O.
ReadClockOp read_clock;
MonotonicMsOp monotonic_ms;
PauseMsOp pause_ms;
GetEnvironmentOp get_environment;
ReadInputOp read_input;
WriteOutputOp write_output;

// Folders.
ListFolderOp list_folder;
StandardErrorIsTerminalOp standard_error_is_terminal;

}  // namespace windows
