// Opening and creating by name. The system resolves names ignoring case and
// serialises creation through CREATE_NEW: of two requests that reach an empty
// folder together one creates, the other opens what the first made. A created
// visitor file is formatted in place under a lock on its whole range, so a
// request that opens it meanwhile waits for the lock instead of reading it half
// formatted; a failed format removes it.
#include <cstring>

#include "platform/windows/windows_internal.h"

namespace windows {
namespace {

constexpr DWORD SHARING = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD FLAGS = FILE_FLAG_RANDOM_ACCESS | FILE_ATTRIBUTE_NORMAL;
// The whole reach of a file, [0, 2^63).
constexpr DWORD WHOLE_RANGE_LOW = 0xFFFFFFFF;
constexpr DWORD WHOLE_RANGE_HIGH = 0x7FFFFFFF;

static_assert(sizeof(SECURITY_DESCRIPTOR) <= NATIVE_DESCRIPTOR_SIZE);
static_assert(alignof(SECURITY_DESCRIPTOR) <= alignof(void*));

// A log handle may write only at the end of the file: each write lands there
// whole, never over or into another request's entry.
DWORD access_for(OpenMode mode) {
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

struct UnpublishedFile {
  HANDLE handle;
  char path[MAX_PATH];
};
constexpr std::size_t UNPUBLISHED_CAPACITY = 4;
UnpublishedFile unpublished_files[UNPUBLISHED_CAPACITY];
std::size_t unpublished_count = 0;

UnpublishedFile* find_unpublished(HANDLE handle) {
  for (std::size_t i = 0; i < unpublished_count; ++i) {
    if (unpublished_files[i].handle == handle) return &unpublished_files[i];
  }
  return nullptr;
}

void forget_unpublished(UnpublishedFile* file) { *file = unpublished_files[--unpublished_count]; }

[[nodiscard]] bool hold_until_published(HANDLE handle, const char* path) {
  const std::size_t length = std::strlen(path);
  if (unpublished_count == UNPUBLISHED_CAPACITY || length >= MAX_PATH) return false;
  if (!LockFile(handle, 0, 0, WHOLE_RANGE_LOW, WHOLE_RANGE_HIGH)) return false;
  UnpublishedFile& file = unpublished_files[unpublished_count++];
  file.handle = handle;
  std::memcpy(file.path, path, length + 1);
  return true;
}

}  // namespace

int open_existing(const char* path, OpenMode mode, const SecurityAttributes* attributes,
                  FileHandle* handle) {
  SECURITY_ATTRIBUTES native = native_attributes(attributes);
  const HANDLE file =
      CreateFileA(path, access_for(mode), SHARING, &native, OPEN_EXISTING, FLAGS, nullptr);
  *handle = to_file_handle(file);
  return file == INVALID_HANDLE_VALUE ? FILE_FAILED : FILE_OK;
}

int create_new(const char* path, OpenMode mode, const SecurityAttributes* attributes,
               FileHandle* handle, bool* found_existing) {
  *found_existing = false;
  SECURITY_ATTRIBUTES native = native_attributes(attributes);
  HANDLE file = CreateFileA(path, access_for(mode), SHARING, &native, CREATE_NEW, FLAGS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    *handle = INVALID_FILE;
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return FILE_FAILED;
    // Another request made it meanwhile: use it as it stands.
    file = CreateFileA(path, access_for(mode), SHARING, &native, OPEN_EXISTING, FLAGS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FILE_FAILED;
    *found_existing = true;
    *handle = to_file_handle(file);
    return FILE_OK;
  }
  if (mode == OpenMode::RECORDS && !hold_until_published(file, path)) {
    CloseHandle(file);
    DeleteFileA(path);
    *handle = INVALID_FILE;
    return FILE_FAILED;
  }
  *handle = to_file_handle(file);
  return FILE_OK;
}

int publish_created(FileHandle handle) {
  UnpublishedFile* file = find_unpublished(to_native(handle));
  if (file == nullptr) return FILE_FAILED;
  const bool released = UnlockFile(file->handle, 0, 0, WHOLE_RANGE_LOW, WHOLE_RANGE_HIGH) != 0;
  forget_unpublished(file);
  return released ? FILE_OK : FILE_FAILED;
}

bool discard_if_unpublished(HANDLE handle) {
  UnpublishedFile* file = find_unpublished(handle);
  if (file == nullptr) return false;
  char path[MAX_PATH];
  std::memcpy(path, file->path, sizeof path);
  forget_unpublished(file);
  // The file cannot be deleted while this handle, which does not share
  // deletion, is open.
  CloseHandle(handle);
  DeleteFileA(path);
  return true;
}

}  // namespace windows
