// Opening and creating by name. The system resolves names ignoring case. A new
// visitor file is formatted under a temporary name in its folder and moved to
// its own name only when complete, by a move that never replaces a file: of
// requests that reach an empty folder together one publishes its file, the
// others drop their copies and open that one. So no request reads a file half
// formatted (a lock would not keep readers out: wine's locks do not stop
// reads), and a failed format leaves nothing behind. The error log is created
// in place; a request that loses that race opens the winner's log.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/windows/windows_internal.h"

namespace windows {
namespace {

// Deletion is shared too: a full visitor file is moved aside while other
// requests hold it open, and a staged file is moved into place so.
constexpr DWORD SHARING = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD STAGED_SHARING = SHARING;
constexpr DWORD FLAGS = FILE_FLAG_RANDOM_ACCESS | FILE_ATTRIBUTE_NORMAL;

static_assert(sizeof(SECURITY_DESCRIPTOR) <= NATIVE_DESCRIPTOR_SIZE);
static_assert(alignof(SECURITY_DESCRIPTOR) <= alignof(void*));

// A log handle may write only at the end of the file: each write lands there
// whole, never over or into another request's entry.
DWORD access_for(OpenMode mode) {
  if (mode == OpenMode::READ_ONLY) return GENERIC_READ;
  return mode == OpenMode::APPEND_LOG ? (GENERIC_READ | FILE_APPEND_DATA)
                                      : (GENERIC_READ | GENERIC_WRITE);
}

// The system's own record for the engine's attributes. The descriptor is the
// one the descriptor steps built; one that was never built means the process
// default.
SECURITY_ATTRIBUTES native_attributes(const SecurityAttributes* attributes) {
  SECURITY_ATTRIBUTES native = {sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  if (attributes == nullptr) return native;
  native.bInheritHandle = attributes->inherit_handle ? TRUE : FALSE;
  SecurityDescriptor* descriptor = attributes->descriptor;
  if (descriptor != nullptr && IsValidSecurityDescriptor(descriptor->native)) {
    native.lpSecurityDescriptor = descriptor->native;
  }
  return native;
}

[[nodiscard]] bool name_taken(DWORD error) {
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

// A file just moved into place is open for deletion by its mover for a moment,
// and opens that do not share deletion fail meanwhile: that is waited out as
// long as a locked range is.
HANDLE open_with_access(const char* path, DWORD access, SECURITY_ATTRIBUTES* native,
                        DWORD* error) {
  const std::uint64_t started = monotonic_ms();
  for (;;) {
    const HANDLE file = CreateFileA(path, access, SHARING, native, OPEN_EXISTING, FLAGS, nullptr);
    *error = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (*error != ERROR_SHARING_VIOLATION || monotonic_ms() - started >= LOCK_WAIT_MS) {
      return file;
    }
    Sleep(LOCKED_RANGE_PAUSE_MS);
  }
}

HANDLE open_by_name(const char* path, OpenMode mode, SECURITY_ATTRIBUTES* native, DWORD* error) {
  return open_with_access(path, access_for(mode), native, error);
}

// The C library's number for a system error, as callers word errno.
int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    default:
      return EIO;
  }
}

[[nodiscard]] FileKind kind_of_type(DWORD type) {
  if (type == FILE_TYPE_DISK) return FileKind::REGULAR;
  if (type == FILE_TYPE_PIPE) return FileKind::FIFO;
  if (type == FILE_TYPE_CHAR) return FileKind::DEVICE;
  return FileKind::OTHER;
}

// ---- Staged creation ------------------------------------------------------

// A staged file left by a request killed while formatting stays where it is:
// without a lock on the directory it cannot be told from one that another
// request is formatting now.
struct StagedFile {
  HANDLE handle;
  char staged_path[MAX_PATH];
  char final_path[MAX_PATH];
};
constexpr std::size_t STAGED_CAPACITY = 4;
StagedFile staged_files[STAGED_CAPACITY];
std::size_t staged_count = 0;

constexpr char STAGED_SUFFIX[] = ".new";

StagedFile* find_staged(HANDLE handle) {
  for (std::size_t i = 0; i < staged_count; ++i) {
    if (staged_files[i].handle == handle) return &staged_files[i];
  }
  return nullptr;
}

void forget_staged(StagedFile* file) { *file = staged_files[--staged_count]; }

// "." name "." process id ".new", in the directory of path.
[[nodiscard]] bool make_staged_path(const char* path, char* staged) {
  const char* name = path + drive_length(path);
  for (const char* at = name; *at != '\0'; ++at) {
    if (is_path_separator(*at)) name = at + 1;
  }
  if (*name == '\0') return false;
  const int length =
      std::snprintf(staged, MAX_PATH, "%.*s.%s.%lu%s", static_cast<int>(name - path), path, name,
                    static_cast<unsigned long>(GetCurrentProcessId()), STAGED_SUFFIX);
  return length > 0 && length < MAX_PATH;
}

[[nodiscard]] int create_staged(const char* path, DWORD access, SECURITY_ATTRIBUTES* native,
                                FileHandle* handle) {
  if (staged_count == STAGED_CAPACITY || std::strlen(path) >= MAX_PATH) return FILE_FAILED;
  StagedFile& file = staged_files[staged_count];
  if (!make_staged_path(path, file.staged_path)) return FILE_FAILED;
  const HANDLE created =
      CreateFileA(file.staged_path, access, STAGED_SHARING, native, CREATE_NEW, FLAGS, nullptr);
  if (created == INVALID_HANDLE_VALUE) return FILE_FAILED;
  file.handle = created;
  std::strcpy(file.final_path, path);
  ++staged_count;
  *handle = to_file_handle(created);
  return FILE_OK;
}

// Whether path still names the file open as handle (the same volume and file
// index): MOVED when nothing stands in the way of moving it, else why not.
[[nodiscard]] MoveResult still_named(HANDLE open_file, const char* path) {
  BY_HANDLE_FILE_INFORMATION held, named;
  if (!GetFileInformationByHandle(open_file, &held)) return MoveResult::MOVE_FAILED;
  const HANDLE live =
      CreateFileA(path, 0, SHARING, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (live == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? MoveResult::NOT_LIVE : MoveResult::MOVE_FAILED;
  }
  const bool read = GetFileInformationByHandle(live, &named);
  CloseHandle(live);
  if (!read) return MoveResult::MOVE_FAILED;
  const bool same = held.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
                    held.nFileIndexHigh == named.nFileIndexHigh &&
                    held.nFileIndexLow == named.nFileIndexLow;
  return same ? MoveResult::MOVED : MoveResult::NOT_LIVE;
}

}  // namespace

MoveResult move_aside(FileHandle handle, const char* path, const char* new_path) {
  if (usable(handle)) {
    const MoveResult named = still_named(to_native(handle), path);
    if (named != MoveResult::MOVED) return named;
  }
  // Without MOVEFILE_REPLACE_EXISTING a file already under the new name stays.
  if (MoveFileExA(path, new_path, MOVEFILE_WRITE_THROUGH)) return MoveResult::MOVED;
  const DWORD error = GetLastError();
  if (name_taken(error)) return MoveResult::NAME_TAKEN;
  return error == ERROR_FILE_NOT_FOUND ? MoveResult::NOT_LIVE : MoveResult::MOVE_FAILED;
}

int open_existing(const char* path, OpenMode mode, const SecurityAttributes* attributes,
                  FileHandle* handle) {
  SECURITY_ATTRIBUTES native = native_attributes(attributes);
  DWORD error;
  const HANDLE file = open_by_name(path, mode, &native, &error);
  *handle = to_file_handle(file);
  return file == INVALID_HANDLE_VALUE ? FILE_FAILED : FILE_OK;
}

// The system itself matches names ignoring case, so the name as given is the system's.
int open_regular(const char* path, bool writable, FileHandle* handle, FileKind* kind) {
  *handle = INVALID_FILE;
  *kind = FileKind::NONE;
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *kind = FileKind::DIRECTORY;
    return FILE_FAILED;
  }
  SECURITY_ATTRIBUTES native = {sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  DWORD error;
  const DWORD access = writable ? (GENERIC_READ | GENERIC_WRITE) : GENERIC_READ;
  const HANDLE file = open_with_access(path, access, &native, &error);
  if (file == INVALID_HANDLE_VALUE) {
    if (attributes != INVALID_FILE_ATTRIBUTES) *kind = FileKind::REGULAR;
    errno = errno_of(error);
    return FILE_FAILED;
  }
  *kind = kind_of_type(GetFileType(file));
  if (*kind != FileKind::REGULAR) {
    CloseHandle(file);
    return FILE_FAILED;
  }
  *handle = to_file_handle(file);
  return FILE_OK;
}

int open_in_place(const char* path, std::FILE** stream, FileKind* kind) {
  *stream = nullptr;
  *kind = FileKind::NONE;
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *kind = FileKind::DIRECTORY;
    return FILE_FAILED;
  }
  // OPEN_EXISTING creates nothing and truncates nothing; a disk file is only looked at.
  const HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (attributes != INVALID_FILE_ATTRIBUTES) *kind = FileKind::REGULAR;
    errno = errno_of(GetLastError());
    return FILE_FAILED;
  }
  *kind = kind_of_type(GetFileType(file));
  const int descriptor =
      *kind == FileKind::REGULAR
          ? -1
          : _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_WRONLY | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(file);
    return FILE_FAILED;
  }
  *stream = _fdopen(descriptor, "wb");
  if (*stream != nullptr) return FILE_OK;
  _close(descriptor);
  return FILE_FAILED;
}

int create_new(const char* path, OpenMode mode, const SecurityAttributes* attributes,
               FileHandle* handle, bool* found_existing) {
  *found_existing = false;
  *handle = INVALID_FILE;
  SECURITY_ATTRIBUTES native = native_attributes(attributes);
  DWORD error;
  if (mode == OpenMode::RECORDS) {
    const HANDLE file = open_by_name(path, mode, &native, &error);
    if (file != INVALID_HANDLE_VALUE) {
      // Published by another request meanwhile: use it as it stands.
      *found_existing = true;
      *handle = to_file_handle(file);
      return FILE_OK;
    }
    if (error != ERROR_FILE_NOT_FOUND) return FILE_FAILED;
    return create_staged(path, access_for(mode), &native, handle);
  }
  HANDLE file = CreateFileA(path, access_for(mode), SHARING, &native, CREATE_NEW, FLAGS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (!name_taken(GetLastError())) return FILE_FAILED;
    // Another request made it meanwhile: use it as it stands.
    file = open_by_name(path, mode, &native, &error);
    if (file == INVALID_HANDLE_VALUE) return FILE_FAILED;
    *found_existing = true;
  }
  *handle = to_file_handle(file);
  return FILE_OK;
}

int publish_created(FileHandle handle) {
  StagedFile* file = find_staged(to_native(handle));
  if (file == nullptr) return FILE_FAILED;
  // Without MOVEFILE_REPLACE_EXISTING a file already under the name stays.
  if (!MoveFileExA(file->staged_path, file->final_path, MOVEFILE_WRITE_THROUGH)) {
    if (!name_taken(GetLastError())) return FILE_FAILED;  // closing it discards it
    // Another request published first; the caller reopens by name and gets
    // that complete file.
    DeleteFileA(file->staged_path);
  }
  forget_staged(file);
  return FILE_OK;
}

bool discard_if_unpublished(HANDLE handle) {
  StagedFile* file = find_staged(handle);
  if (file == nullptr) return false;
  char path[MAX_PATH];
  std::memcpy(path, file->staged_path, sizeof path);
  forget_staged(file);
  // Closed first: the name of a deleted file lingers while a handle is open.
  CloseHandle(handle);
  DeleteFileA(path);
  return true;
}

}  // namespace windows
