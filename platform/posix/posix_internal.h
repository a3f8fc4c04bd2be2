// Shared pieces of the POSIX table: handle mapping, errno handling, the mode a
// created file gets from its access list, and every operation the table lists.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace posix {

// Handles are descriptors shifted by one, so descriptor 0 never reads as "none".
inline FileHandle handle_from_descriptor(int descriptor) { return descriptor + 1; }
inline int descriptor_from_handle(FileHandle handle) {
  return handle > 0 ? static_cast<int>(handle - 1) : -1;
}


// The permission bits a new file gets: an explicit mode from the access list,
// or, with no list, the process default left to the umask.
struct CreationMode {
  mode_t mode;
  bool explicit_mode;
};
CreationMode creation_mode(const SecurityAttributes* attributes);

// Removes the staged name of a created file that was never published, and
// lets go of its directory lock; nothing for any other descriptor.
void discard_if_staged(int descriptor);

// Files several hosts share (posix_shared.cc). The answers are kept per
// descriptor until forget_descriptor, which close_file calls.
[[nodiscard]] bool on_shared_file_system(int descriptor);
// Byte-range locks there were found not to be seen by another owner.
[[nodiscard]] bool shared_without_locks(int descriptor);
// Just after a lock was taken: false when, on a shared file system, another
// owner does not see it (asked once per descriptor; the answer is kept).
[[nodiscard]] bool held_lock_works(int descriptor, std::uint64_t offset, std::uint64_t length);
// A busy lock is left to the caller's pauses, never waited for with signals.
[[nodiscard]] bool polls_for_locks(int descriptor);
void forget_descriptor(int descriptor);
// The same for a folder's descriptor, asked afresh each time.
[[nodiscard]] bool folder_on_shared_file_system(int directory);
// After a lock is taken: cached pages of a shared file are read again from the file.
void drop_cached_pages(int descriptor);
// On a shared file system, the name a file was opened by, kept until forget_descriptor,
// and looked up again after a lock is taken, so that a client's copy of the whole file
// taken at an earlier look-up is dropped once another host has written it.
void keep_name(int descriptor, int directory, const char* name);
void look_up_name_again(int descriptor);
// The file's size, on a shared file system from the server itself.
[[nodiscard]] bool file_size(int descriptor, std::uint64_t* size);

#include "platform/platform_operations.inc"

}  // namespace posix
