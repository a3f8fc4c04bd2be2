#include "programs/quillant-admin/admin_file.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "engine/storage/database.h"
#include "engine/storage/storage_internal.h"
#include "programs/quillant-admin/progress.h"

namespace {

// The C library's reason, as "no such file or directory".
std::string system_reason() {
  std::string reason = std::strerror(errno);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] += 'a' - 'A';
  return reason;
}

// Why the platform table would not open the file, from the C library's view of it.
std::string open_failure_reason(const std::string& path, FileAccess access) {
  errno = 0;
  std::FILE* probe = std::fopen(path.c_str(), access == FileAccess::WRITE ? "r+b" : "rb");
  if (probe == nullptr) return errno != 0 ? system_reason() : "cannot be opened";
  char byte;
  errno = 0;
  const bool unreadable = std::fread(&byte, 1, 1, probe) == 0 && std::ferror(probe);
  std::string reason = unreadable && errno != 0 ? system_reason() : "cannot be opened";
  std::fclose(probe);
  return reason;
}

// A directory opens for reading on some systems; its first read fails.
[[nodiscard]] bool open_read_only(AdminFile* file) {
  file->stream = std::fopen(file->path.c_str(), "rb");
  if (file->stream == nullptr) return false;
  char byte;
  if (std::fread(&byte, 1, 1, file->stream) == 0 && std::ferror(file->stream)) {
    std::fclose(file->stream);
    file->stream = nullptr;
    return false;
  }
  return true;
}

}  // namespace

void report_failure(const std::string& file, const std::string& reason) {
  std::fprintf(stderr, "quillant-admin: %s: %s\n", file.c_str(), reason.c_str());
}

bool open_admin_file(const std::string& path, FileAccess access, AdminFile* file) {
  *file = {};
  file->path = path;
  const SecurityAttributes attributes = {sizeof(SecurityAttributes), nullptr, false};
  if (platform->open_existing(path.c_str(), OpenMode::RECORDS, &attributes, &file->handle) !=
      FILE_OK) {
    file->handle = NO_FILE;
    if (access == FileAccess::WRITE || !open_read_only(file)) {
      report_failure(path, open_failure_reason(path, access));
      return false;
    }
  }
  if (!refresh_admin_size(file)) {
    report_failure(path, "cannot find its size");
    close_admin_file(file);
    return false;
  }
  return true;
}

void close_admin_file(AdminFile* file) {
  end_progress();
  if (file->handle != NO_FILE) (void)platform->close_file(file->handle);
  if (file->stream != nullptr) std::fclose(file->stream);
  file->handle = NO_FILE;
  file->stream = nullptr;
}

bool read_admin_bytes(const AdminFile& file, std::uint64_t offset, void* bytes, std::size_t size,
                      std::size_t* got) {
  *got = 0;
  if (file.handle != NO_FILE) {
    const bool read = platform->read_at(file.handle, offset, bytes, size, got) == FILE_OK;
    note_progress(*got, file.size);
    return read;
  }
  if (offset > static_cast<std::uint64_t>(LONG_MAX) ||
      std::fseek(file.stream, static_cast<long>(offset), SEEK_SET) != 0) {
    return false;
  }
  *got = std::fread(bytes, 1, size, file.stream);
  note_progress(*got, file.size);
  return !std::ferror(file.stream);
}

bool refresh_admin_size(AdminFile* file) {
  if (file->handle != NO_FILE) {
    return platform->seek(file->handle, SeekOrigin::END, 0, 0, &file->size) == FILE_OK;
  }
  if (std::fseek(file->stream, 0, SEEK_END) != 0) return false;
  const long end = std::ftell(file->stream);
  if (end < 0) return false;
  file->size = static_cast<std::uint64_t>(end);
  return true;
}

bool lock_admin_header(const AdminFile& file) { return lock_admin_range(file, 0, HEADER_SIZE); }

bool unlock_admin_header(const AdminFile& file) { return unlock_admin_range(file, 0, HEADER_SIZE); }

bool lock_admin_range(const AdminFile& file, std::uint64_t offset, std::uint64_t length) {
  return file.handle == NO_FILE || wait_for_lock(file.handle, offset, length) == LockResult::LOCK_TAKEN;
}

bool unlock_admin_range(const AdminFile& file, std::uint64_t offset, std::uint64_t length) {
  return file.handle == NO_FILE || platform->unlock_range(file.handle, offset, length) == FILE_OK;
}
