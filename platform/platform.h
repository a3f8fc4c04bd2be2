// The one seam between the engine and the operating system. Every file, lock,
// security, clock and process operation goes through the table `platform`
// points at, so a test can swap in a table that fails any call it chooses.
#pragma once

#include <cstddef>
#include <cstdint>

// Results shared by the engine's storage operations and the platform table.
constexpr int FILE_FAILED = 0;
constexpr int FILE_OK = 1;

// Handle of an open file: 0 is "none", INVALID_FILE a failed create or open.
using FileHandle = std::intptr_t;
constexpr FileHandle NO_FILE = 0;
constexpr FileHandle INVALID_FILE = -1;

enum class OpenMode {
  RECORDS,     // random-access reads and writes at explicit offsets
  APPEND_LOG,  // every write lands at the end of the file, whole
};

enum class SeekOrigin { BEGIN, CURRENT, END };

// lock_range answers one of these; the engine retries LOCK_BUSY for a bounded time.
enum class LockResult { LOCK_TAKEN, LOCK_BUSY, LOCK_FAILED };

// The local clock, as Windows' GetLocalTime returns it.
struct ClockReading {
  int weekday;  // 0 = Sunday
  int day;
  int month;  // 1-12
  int year;   // four digits
  int hour;
  int minute;
  int second;
};

// ---- Access lists -------------------------------------------------------
// Security identifiers, access lists and descriptors keep Windows' binary
// layout, so the same engine code builds them on every system and Windows takes
// them as they are.

constexpr std::uint32_t GENERIC_ALL_ACCESS = 0x10000000;
constexpr std::uint32_t GENERIC_READ_WRITE_ACCESS = 0xC0000000;
constexpr std::uint32_t READ_WRITE_ACCESS_BIT_READ = 0x80000000;
constexpr std::uint32_t READ_WRITE_ACCESS_BIT_WRITE = 0x40000000;
constexpr std::uint8_t ACCESS_LIST_REVISION = 2;
constexpr std::uint32_t DESCRIPTOR_REVISION = 1;
constexpr std::uint32_t INSUFFICIENT_BUFFER_ERROR = 122;

struct SidAuthority {
  std::uint8_t value[6];
};
constexpr SidAuthority WORLD_AUTHORITY = {{0, 0, 0, 0, 0, 1}};
constexpr SidAuthority NT_AUTHORITY = {{0, 0, 0, 0, 0, 5}};
constexpr std::uint32_t WORLD_RID = 0;
constexpr std::uint32_t DIALUP_RID = 1;

using Sid = void;          // opaque: revision, count, authority, sub-authorities
using AccessList = void;   // opaque: header followed by allowed entries
using TokenHandle = std::intptr_t;

// Room for the system's own descriptor record where it has one (Windows: a
// SECURITY_DESCRIPTOR, 40 bytes on 64-bit); unused elsewhere.
constexpr std::size_t NATIVE_DESCRIPTOR_SIZE = 64;

// An absolute security descriptor: revision and the access list it carries.
struct SecurityDescriptor {
  std::uint32_t revision;
  bool access_list_present;
  bool access_list_defaulted;
  AccessList* access_list;
  // Built by the same descriptor steps, so file creation can hand it on as it is.
  alignas(void*) unsigned char native[NATIVE_DESCRIPTOR_SIZE] = {};
};

// What every create and open is handed; a null descriptor means the process default.
struct SecurityAttributes {
  std::uint32_t length;
  SecurityDescriptor* descriptor;
  bool inherit_handle;
};

struct PlatformOps {
  // Files. open_existing and create_new resolve names ignoring ASCII case.
  int (*open_existing)(const char* path, OpenMode mode, const SecurityAttributes* attributes,
                       FileHandle* handle);
  // Creates path, or finds that it appeared meanwhile (found_existing true, the
  // handle then opens that file). A RECORDS file is staged: it becomes visible
  // at `path` only through publish_created, and close_file of an unpublished
  // file removes it.
  int (*create_new)(const char* path, OpenMode mode, const SecurityAttributes* attributes,
                    FileHandle* handle, bool* found_existing);
  int (*publish_created)(FileHandle handle);
  // Reads up to size bytes at offset; *got < size only at the end of the file.
  int (*read_at)(FileHandle handle, std::uint64_t offset, void* bytes, std::size_t size,
                 std::size_t* got);
  int (*write_at)(FileHandle handle, std::uint64_t offset, const void* bytes, std::size_t size);
  // For APPEND_LOG files: one write at the end, never mixed with another writer's.
  int (*append_bytes)(FileHandle handle, const void* bytes, std::size_t size);
  // New position from origin + offset; `current` is the caller's position.
  int (*seek)(FileHandle handle, SeekOrigin origin, std::uint64_t offset, std::uint64_t current,
              std::uint64_t* position);
  int (*flush_file)(FileHandle handle);
  // Cuts the file to length bytes (an append that failed part-way is undone so).
  int (*truncate_file)(FileHandle handle, std::uint64_t length);
  LockResult (*lock_range)(FileHandle handle, std::uint64_t offset, std::uint64_t length);
  int (*unlock_range)(FileHandle handle, std::uint64_t offset, std::uint64_t length);
  int (*close_file)(FileHandle handle);

  // Security steps, in the order the access list is built.
  int (*open_process_token)(TokenHandle* token);
  // Writes the token's user information into buffer; with too small a buffer it
  // fails, sets *needed and *error to INSUFFICIENT_BUFFER_ERROR.
  int (*get_token_user)(TokenHandle token, void* buffer, std::uint32_t capacity,
                        std::uint32_t* needed, std::uint32_t* error);
  Sid* (*token_user_sid)(const void* token_user);
  int (*allocate_and_initialize_sid)(const SidAuthority* authority, std::uint32_t rid, Sid** sid);
  void (*free_sid)(Sid* sid);
  std::uint32_t (*get_length_sid)(const Sid* sid);
  int (*copy_sid)(std::uint32_t length, Sid* destination, const Sid* source);
  int (*initialize_access_list)(AccessList* list, std::uint32_t size, std::uint8_t revision);
  int (*add_access_allowed)(AccessList* list, std::uint8_t revision, std::uint32_t mask,
                            const Sid* sid);
  int (*initialize_descriptor)(SecurityDescriptor* descriptor, std::uint32_t revision);
  int (*set_descriptor_access_list)(SecurityDescriptor* descriptor, bool present,
                                    AccessList* list, bool defaulted);
  void* (*allocate)(std::size_t size);
  void (*release)(void* block);

  // Clock and pauses.
  ClockReading (*read_clock)();
  std::uint64_t (*monotonic_ms)();
  void (*pause_ms)(unsigned milliseconds);

  // Process I/O.
  const char* (*get_environment)(const char* name);
  // Reads up to size bytes from standard input; 0 at its end.
  std::size_t (*read_input)(void* bytes, std::size_t size);
  void (*write_output)(const void* bytes, std::size_t size);
};

extern const PlatformOps NATIVE_PLATFORM;
extern const PlatformOps* platform;  // tests point it at a faulty table
