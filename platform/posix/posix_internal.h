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

// Waits of the platform's own (the directory lock) are bounded like record locks.
constexpr std::uint64_t DIRECTORY_LOCK_WAIT_MS = 2000;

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

// Files.
int open_existing(const char* path, OpenMode mode, const SecurityAttributes* attributes,
                  FileHandle* handle);
int create_new(const char* path, OpenMode mode, const SecurityAttributes* attributes,
               FileHandle* handle, bool* found_existing);
int publish_created(FileHandle handle);
int read_at(FileHandle handle, std::uint64_t offset, void* bytes, std::size_t size,
            std::size_t* got);
int write_at(FileHandle handle, std::uint64_t offset, const void* bytes, std::size_t size);
int append_bytes(FileHandle handle, const void* bytes, std::size_t size);
int seek(FileHandle handle, SeekOrigin origin, std::uint64_t offset, std::uint64_t current,
         std::uint64_t* position);
int flush_file(FileHandle handle);
int truncate_file(FileHandle handle, std::uint64_t length);
LockResult lock_range(FileHandle handle, std::uint64_t offset, std::uint64_t length);
int unlock_range(FileHandle handle, std::uint64_t offset, std::uint64_t length);
int close_file(FileHandle handle);

// Security.
int open_process_token(TokenHandle* token);
int get_token_user(TokenHandle token, void* buffer, std::uint32_t capacity,
                   std::uint32_t* needed, std::uint32_t* error);
Sid* token_user_sid(const void* token_user);
int allocate_and_initialize_sid(const SidAuthority* authority, std::uint32_t rid, Sid** sid);
void free_sid(Sid* sid);
std::uint32_t get_length_sid(const Sid* sid);
int copy_sid(std::uint32_t length, Sid* destination, const Sid* source);
int initialize_access_list(AccessList* list, std::uint32_t size, std::uint8_t revision);
int add_access_allowed(AccessList* list, std::uint8_t revision, std::uint32_t mask,
                       const Sid* sid);
int initialize_descriptor(SecurityDescriptor* descriptor, std::uint32_t revision);
int set_descriptor_access_list(SecurityDescriptor* descriptor, bool present, AccessList* list,
                               bool defaulted);
void* allocate(std::size_t size);
void release(void* block);

// Clock, pauses and process I/O.
ClockReading read_clock();
std::uint64_t monotonic_ms();
void pause_ms(unsigned milliseconds);
const char* get_environment(const char* name);
std::size_t read_input(void* bytes, std::size_t size);
void write_output(const void* bytes, std::size_t size);

}  // namespace posix
