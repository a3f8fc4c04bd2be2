// The one seam between the engine and the operating system. Every file, lock,
// security, clock and process operation goes through the table `platform`
// points at, so a test can swap in a table that fails any call it chooses.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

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
  READ_ONLY,   // reads at explicit offsets; a lock taken through it shares with other readers
};

enum class SeekOrigin { BEGIN, CURRENT, END };

// What stands at a path, as open_regular found it; NONE when it could not be looked at.
enum class FileKind { NONE, REGULAR, DIRECTORY, FIFO, DEVICE, LOCAL_SOCKET, OTHER };

// lock_range answers one of these; the engine retries LOCK_BUSY for a bounded time.
// LOCK_UNSUPPORTED: the file system takes no byte-range locks that other open files see.
enum class LockResult { LOCK_TAKEN, LOCK_BUSY, LOCK_FAILED, LOCK_UNSUPPORTED };
// The one bound of every wait for what another program holds: a lock, a folder
// being created in, a file being moved.
constexpr std::uint64_t LOCK_WAIT_MS = 2000;

// move_aside answers one of these.
enum class MoveResult {
  MOVED,
  NAME_TAKEN,  // the new name exists (in any letter case): nothing moved
  NOT_LIVE,    // the name no longer holds the open file (moved meanwhile): nothing moved
  MOVE_FAILED,
};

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

using Sid = void;         // opaque: revision, count, authority, sub-authorities
using AccessList = void;  // opaque: header followed by allowed entries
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

// The operations, each a function type, so the table and every system's
// functions share one signature.
using OpenExistingOp = int(const char* path, OpenMode mode, const SecurityAttributes* attributes,
                           FileHandle* handle);
using OpenRegularOp = int(const char* path, bool writable, FileHandle* handle, FileKind* kind);
using OpenInPlaceOp = int(const char* path, std::FILE** stream, FileKind* kind);
using CreateNewOp = int(const char* path, OpenMode mode, const SecurityAttributes* attributes,
                        FileHandle* handle, bool* found_existing);
using PublishCreatedOp = int(FileHandle handle);
using ReadAtOp = int(FileHandle handle, std::uint64_t offset, void* bytes, std::size_t size,
                     std::size_t* got);
using WriteAtOp = int(FileHandle handle, std::uint64_t offset, const void* bytes, std::size_t size);
using AppendBytesOp = int(FileHandle handle, const void* bytes, std::size_t size);
using SeekOp = int(FileHandle handle, SeekOrigin origin, std::uint64_t offset,
                   std::uint64_t current, std::uint64_t* position);
using FlushFileOp = int(FileHandle handle);
using TruncateFileOp = int(FileHandle handle, std::uint64_t length);
using LockRangeOp = LockResult(FileHandle handle, std::uint64_t offset, std::uint64_t length);
using WaitForRangeOp = LockResult(FileHandle handle, std::uint64_t offset, std::uint64_t length,
                                  bool* waited);
using UnlockRangeOp = int(FileHandle handle, std::uint64_t offset, std::uint64_t length);
using CloseFileOp = int(FileHandle handle);
using MoveAsideOp = MoveResult(FileHandle handle, const char* path, const char* new_path);
using OpenProcessTokenOp = int(TokenHandle* token);
using GetTokenUserOp = int(TokenHandle token, void* buffer, std::uint32_t capacity,
                           std::uint32_t* needed, std::uint32_t* error);
using TokenUserSidOp = Sid*(const void* token_user);
using AllocateAndInitializeSidOp = int(const SidAuthority* authority, std::uint32_t rid, Sid** sid);
using FreeSidOp = void(Sid* sid);
using GetLengthSidOp = std::uint32_t(const Sid* sid);
using CopySidOp = int(std::uint32_t length, Sid* destination, const Sid* source);
using InitializeAccessListOp = int(AccessList* list, std::uint32_t size, std::uint8_t revision);
using AddAccessAllowedOp = int(AccessList* list, std::uint8_t revision, std::uint32_t mask,
                               const Sid* sid);
using InitializeDescriptorOp = int(SecurityDescriptor* descriptor, std::uint32_t revision);
using SetDescriptorAccessListOp = int(SecurityDescriptor* descriptor, bool present,
                                      AccessList* list, bool defaulted);
using AllocateOp = void*(std::size_t size);
using ReleaseOp = void(void* block);
using ReadClockOp = ClockReading();
using MonotonicMsOp = std::uint64_t();
using PauseMsOp = void(unsigned milliseconds);
using PauseUsOp = void(unsigned microseconds);
using GetEnvironmentOp = const char*(const char* name);
using ReadInputOp = std::size_t(void* bytes, std::size_t size);
using WriteOutputOp = void(const void* bytes, std::size_t size);
using WriteDiagnosticOp = void(const char* line);
// Sees one name of a folder; returns true to stop the listing.
using FolderEntryVisitor = bool(void* context, const char* name);
using ListFolderOp = int(const char* folder, FolderEntryVisitor* visit, void* context);
using StandardErrorIsTerminalOp = bool();
// Spool folders: names taken exactly as given (no case folding, no folder lock).
using MakeFolderOp = int(const char* path, bool* created);
using RemoveEmptyFolderOp = int(const char* path);
using CreateExclusiveOp = int(const char* path, FileHandle* handle);
using RenameEntryOp = MoveResult(const char* path, const char* new_path);
using RemoveEntryOp = int(const char* path);
using FlushFolderOp = int(const char* path);
using EntryKindOp = FileKind(const char* path);
using FolderIsSharedOp = bool(const char* path);
using FullPathOp = int(const char* path, char* out, std::size_t size);
using ReadSmallFileOp = int(const char* path, void* bytes, std::size_t size, std::size_t* got);

// A thread runs run(context) and ends when it returns; the ThreadStart stays
// the caller's, untouched, until join_thread.
using ThreadHandle = std::intptr_t;
using ThreadMain = void(void* context);
struct ThreadStart {
  ThreadMain* run;
  void* context;
};
using StartThreadOp = int(const ThreadStart* start, ThreadHandle* thread);
using JoinThreadOp = void(ThreadHandle thread);
using ProcessorCountOp = unsigned();
// Returns once *word may no longer hold `seen` (it may also return early).
using WaitForWordOp = void(const std::atomic<std::uint32_t>* word, std::uint32_t seen);
// Wakes every thread waiting for the word to change.
using WakeWordOp = void(std::atomic<std::uint32_t>* word);

struct PlatformOps {
  // Files. open_existing and create_new resolve names ignoring ASCII case.
  OpenExistingOp* open_existing;
  // Opens exactly path (no other spelling), read and write or read only, without
  // waiting on a FIFO or device, and keeps it only when it is a regular file; else
  // FILE_FAILED with *kind what stands there and, for a regular file or NONE, errno why.
  OpenRegularOp* open_regular;
  // Opens for writing, as a stream, what stands at path when it is neither a regular
  // file nor a folder (a device, a FIFO, a terminal, a pipe): never creates, truncates or
  // replaces anything, and a FIFO waits for its reader. Else FILE_FAILED with *kind what
  // stands there (NONE: nothing, or it could not be looked at) and errno why.
  OpenInPlaceOp* open_in_place;
  // Creates path, or finds that it appeared meanwhile (found_existing true, the
  // handle then opens that file). A RECORDS file is staged: it becomes visible
  // at `path` only through publish_created, and close_file of an unpublished
  // file removes it.
  CreateNewOp* create_new;
  PublishCreatedOp* publish_created;
  // Reads up to size bytes at offset; *got < size only at the end of the file.
  ReadAtOp* read_at;
  WriteAtOp* write_at;
  // For APPEND_LOG files: one write at the end, never mixed with another writer's.
  AppendBytesOp* append_bytes;
  // New position from origin + offset; `current` is the caller's position.
  SeekOp* seek;
  FlushFileOp* flush_file;
  // Cuts the file to length bytes (an append that failed part-way is undone so).
  TruncateFileOp* truncate_file;
  // One try, never waiting: LOCK_BUSY while another open file holds the bytes.
  LockRangeOp* lock_range;
  // Where it measurably pays (a local disk), a kernel wait for the lock that a
  // timer ends after about a millisecond, *waited true. Elsewhere (a shared file
  // system, where an interrupted request could be granted later to a process that
  // has gone, or no timer) nothing is tried: LOCK_BUSY, *waited false, and the
  // caller pauses instead.
  WaitForRangeOp* wait_for_range;
  UnlockRangeOp* unlock_range;
  CloseFileOp* close_file;
  // Renames path (resolved ignoring case) to new_path in the same folder, never
  // replacing a file, under the folder lock that creation takes, and makes the
  // rename durable. With a handle, only while path still names that open file.
  MoveAsideOp* move_aside;

  // Security steps, in the order the access list is built.
  OpenProcessTokenOp* open_process_token;
  // Writes the token's user information into buffer; with too small a buffer it
  // fails, sets *needed and *error to INSUFFICIENT_BUFFER_ERROR.
  GetTokenUserOp* get_token_user;
  TokenUserSidOp* token_user_sid;
  AllocateAndInitializeSidOp* allocate_and_initialize_sid;
  FreeSidOp* free_sid;
  GetLengthSidOp* get_length_sid;
  CopySidOp* copy_sid;
  InitializeAccessListOp* initialize_access_list;
  AddAccessAllowedOp* add_access_allowed;
  InitializeDescriptorOp* initialize_descriptor;
  SetDescriptorAccessListOp* set_descriptor_access_list;
  AllocateOp* allocate;
  ReleaseOp* release;

  // Clock and pauses.
  ReadClockOp* read_clock;
  MonotonicMsOp* monotonic_ms;
  PauseMsOp* pause_ms;
  PauseUsOp* pause_us;

  // Process I/O.
  GetEnvironmentOp* get_environment;
  // Reads up to size bytes from standard input; 0 at its end.
  ReadInputOp* read_input;
  WriteOutputOp* write_output;
  // One line (without its end) for the server's error log: standard error, or
  // the FastCGI request's error stream.
  WriteDiagnosticOp* write_diagnostic;

  // Folders. Visits the name of every entry of folder but "." and "..", in no
  // set order; FILE_FAILED when the folder cannot be read.
  ListFolderOp* list_folder;
  // FILE_OK when a folder stands at path afterwards; *created when this call made it.
  MakeFolderOp* make_folder;
  // FILE_OK only when the folder was empty and is gone.
  RemoveEmptyFolderOp* remove_empty_folder;
  // A new file, read and write, never one that stood there before (FILE_FAILED then).
  CreateExclusiveOp* create_exclusive;
  // Renames within or across folders of one file system, never replacing:
  // NAME_TAKEN when new_path exists, NOT_LIVE when path or new_path's folder is missing.
  RenameEntryOp* rename_entry;
  RemoveEntryOp* remove_entry;
  // Makes the folder's entries (names made, renamed, removed) durable.
  FlushFolderOp* flush_folder;
  // What stands at path, NONE when nothing does: one look, no open.
  EntryKindOp* entry_kind;
  // The folder lies on a file system other hosts share (PLATFORM 25's types).
  FolderIsSharedOp* folder_is_shared;
  // path made absolute against the current folder (nothing looked up).
  FullPathOp* full_path;
  // Up to size bytes from the start of the file at exactly path; *got fewer at its end.
  ReadSmallFileOp* read_small_file;

  // Whether standard error is a terminal a person watches (progress is shown there only).
  StandardErrorIsTerminalOp* standard_error_is_terminal;

  // Threads. start_thread answers FILE_FAILED when the system has no thread to
  // give; every started thread is joined once.
  StartThreadOp* start_thread;
  JoinThreadOp* join_thread;
  // The processors this process may run on (at least 1).
  ProcessorCountOp* processor_count;
  WaitForWordOp* wait_for_word;
  WakeWordOp* wake_word;
};

extern const PlatformOps NATIVE_PLATFORM;
extern const PlatformOps* platform;  // tests point it at a faulty table
