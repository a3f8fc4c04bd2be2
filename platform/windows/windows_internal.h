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

}  // namespace windows
