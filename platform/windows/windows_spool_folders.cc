// What a spool of records needs of its folders: entries made, renamed and
// removed by their exact names. NTFS journals its names, and a move asked to
// write through is on disk when it returns, so a folder needs no flush here.
#include <cstring>

#include "platform/windows/windows_internal.h"

namespace windows {

// Wraps single Win32 calls on folders and their entries, turning each outcome into a status, an
// enum or a flag; nothing is remembered between calls. Making a file and renaming both refuse a
// name already present, so the file system itself decides between rivals. A created file's handle
// passes to the caller, while the small-file reader closes its own.
int make_folder(const char* path, bool* created) {
  *created = false;
  if (CreateDirectoryA(path, nullptr)) {
    *created = true;
    return FILE_OK;
  }
  // Creation also fails when the name exists: a folder there counts as success with *created
  // false, but a regular file of that name fails.
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
             ? FILE_OK
             : FILE_FAILED;
}

int remove_empty_folder(const char* path) { return RemoveDirectoryA(path) ? FILE_OK : FILE_FAILED; }

int create_exclusive(const char* path, FileHandle* handle) {
  // CREATE_NEW lets just one of several creators succeed. Sharing delete access allows the entry
  // to be renamed or removed while this handle is open.
  const HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *handle = INVALID_FILE;
    return FILE_FAILED;
  }
  *handle = to_file_handle(file);
  return FILE_OK;
}

MoveResult rename_entry(const char* path, const char* new_path) {
  // Without the replace flag an existing target makes the move fail, which becomes NAME_TAKEN
  // below instead of an overwrite.
  if (MoveFileExA(path, new_path, MOVEFILE_WRITE_THROUGH)) return MoveResult::MOVED;
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return MoveResult::NAME_TAKEN;
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return MoveResult::NOT_LIVE;
  return MoveResult::MOVE_FAILED;
}

int remove_entry(const char* path) { return DeleteFileA(path) ? FILE_OK : FILE_FAILED; }

int flush_folder(const char*) { return FILE_OK; }

FileKind entry_kind(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  // Any failed lookup gives NONE, not just a missing name.
  if (attributes == INVALID_FILE_ATTRIBUTES) return FileKind::NONE;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::DIRECTORY : FileKind::REGULAR;
}

bool folder_is_shared(const char* path) {
  char full[MAX_PATH];
  if (GetFullPathNameA(path, sizeof full, full, nullptr) == 0) return false;
  if (is_path_separator(full[0]) && is_path_separator(full[1])) return true;  // \\server\share
  // A mapped drive shows only by its root: Z:\spool asks about Z:\.
  char root[4] = {full[0], ':', '\\', '\0'};
  return GetDriveTypeA(root) == DRIVE_REMOTE;
}

int full_path(const char* path, char* out, std::size_t size) {
  const DWORD length = GetFullPathNameA(path, static_cast<DWORD>(size), out, nullptr);
  // When out is too small the call returns the size needed, terminator included, so a length of
  // size or more means failure.
  return length > 0 && length < size ? FILE_OK : FILE_FAILED;
}

int read_small_file(const char* path, void* bytes, std::size_t size, std::size_t* got) {
  *got = 0;
  const HANDLE file =
      CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FILE_FAILED;
  bool failed = false;
  while (*got < size) {
    DWORD read_now = 0;
    if (!ReadFile(file, static_cast<char*>(bytes) + *got, static_cast<DWORD>(size - *got),
                  &read_now, nullptr)) {
      failed = true;
      break;
    }
    // A successful read of zero bytes is the end: with size 100 and a 60-byte file, the second
    // read stops here and *got is 60.
    if (read_now == 0) break;
    *got += read_now;
  }
  CloseHandle(file);
  return failed ? FILE_FAILED : FILE_OK;
}

}  // namespace windows
