/*
 * Opens, sizes, reads and locks a visitor file through the platform table and words the tool's
 * error lines. open_admin_file comes first and fills the AdminFile whose handle and read_only flag
 * the other calls depend on; close_admin_file ends its use. Reads also drive the progress display,
 * which closing ends. Locks are polled for a limited time, and on a read-only file the lock calls
 * succeed without locking.
 */
#include "programs/quillant-admin/admin_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/storage/database.h"
#include "engine/storage/storage_internal.h"
#include "platform/ascii.h"
#include "platform/paths.h"
#include "programs/quillant-admin/progress.h"

namespace {

struct Spellings {
  // A view into the caller's path, which must outlive the folder listing.
  std::string_view name;
  std::vector<std::string> found;  // every entry equal to name ignoring case
};

// Returns false even on a match so that the listing goes on and gathers every spelling.
bool collect_spelling(void* context, const char* entry) {
  auto* spellings = static_cast<Spellings*>(context);
  if (same_name_ignoring_case(entry, spellings->name)) spellings->found.emplace_back(entry);
  return false;
}

// The programs resolve a name to the first entry in byte order that equals it
// ignoring case, so a second spelling beside the file (or in its place) splits
// what the tool reads from what the site writes. Said once per path.
void note_other_spellings(const std::string& path) {
  static std::string noted;
  if (SYSTEM_NAMES_IGNORE_CASE || path == noted) return;
  // Splits the path at its last separator: "data/a.dbf" gives the folder "data/" and the name
  // "a.dbf". A bare name is looked for in ".", and a path ending in a separator has no name to
  // compare.
  std::size_t name_at = path.size();
  while (name_at > 0 && !is_path_separator(path[name_at - 1])) --name_at;
  if (name_at == path.size()) return;
  const std::string folder = name_at == 0 ? "." : path.substr(0, name_at);
  Spellings spellings = {std::string_view(path).substr(name_at), {}};
  // The note is only advice, so a folder that cannot be listed is passed over in silence.
  if (platform->list_folder(folder.c_str(), collect_spelling, &spellings) != FILE_OK) return;
  // Byte order puts the programs' choice at the front: QUILLANT.DBF sorts before quillant.dbf, as
  // capitals have the lower codes.
  std::sort(spellings.found.begin(), spellings.found.end());
  std::string others;
  std::size_t other_count = 0;
  for (const std::string& spelling : spellings.found) {
    if (spelling == spellings.name) continue;
    others += other_count++ == 0 ? spelling : ", " + spelling;
  }
  if (other_count == 0) return;
  noted = path;
  const std::string& used = spellings.found.front();
  std::fprintf(stderr, "quillant-admin: %s: note: the folder holds %s of this name: %s; "
               "the programs use %s\n",
               path.c_str(), other_count == 1 ? "another spelling" : "other spellings",
               others.c_str(), used == spellings.name ? "this one" : used.c_str());
}

// Tries at least once, then retries after a pause until LOCK_WAIT_MS has gone by. LOCK_FAILED ends
// the wait at once, since only a lock held elsewhere is worth waiting for.
[[nodiscard]] bool wait_for_lock(FileHandle handle, std::uint64_t offset, std::uint64_t length) {
  const std::uint64_t start = platform->monotonic_ms();
  for (;;) {
    const LockResult result = platform->lock_range(handle, offset, length);
    if (result == LockResult::LOCK_TAKEN) return true;
    if (result == LockResult::LOCK_FAILED || platform->monotonic_ms() - start >= LOCK_WAIT_MS) {
      return false;
    }
    platform->pause_ms(LOCK_RETRY_PAUSE_MS);
  }
}

}  // namespace

void report_failure(const std::string& file, const std::string& reason) {
  std::fprintf(stderr, "quillant-admin: %s: %s\n", file.c_str(), reason.c_str());
}

std::string system_reason(int error) {
  // Zero means the failed call left no errno, so strerror would have nothing useful to say.
  if (error == 0) return "cannot be opened";
  std::string reason = std::strerror(error);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] += 'a' - 'A';
  return reason;
}

bool same_name_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

const char* refusal_of_kind(FileKind kind) {
  switch (kind) {
    case FileKind::DIRECTORY:
      return "is a directory, not a regular file";
    case FileKind::FIFO:
      return "is a FIFO (named pipe), not a regular file";
    case FileKind::DEVICE:
      return "is a device, not a regular file";
    case FileKind::LOCAL_SOCKET:
      return "is a socket, not a regular file";
    case FileKind::OTHER:
      return "is not a regular file";
    // NONE gives nullptr like REGULAR, which makes open_admin_file fall back on the errno reason.
    case FileKind::NONE:
    case FileKind::REGULAR:
      break;
  }
  return nullptr;
}

bool open_admin_file(const std::string& path, FileAccess access, AdminFile* file) {
  *file = {};
  file->path = path;
  FileKind kind = FileKind::NONE;
  // Cleared before each try so that an older error is not reported as this one's; the value is
  // saved straight afterwards, before other calls can change it.
  errno = 0;
  bool opened = platform->open_regular(path.c_str(), true, &file->handle, &kind) == FILE_OK;
  int error = errno;
  // Only a caller that merely reads gets a second try without write access. With FileAccess::WRITE
  // a write-protected file is a failure.
  if (!opened && access == FileAccess::READ && kind == FileKind::REGULAR) {
    errno = 0;
    opened = platform->open_regular(path.c_str(), false, &file->handle, &kind) == FILE_OK;
    error = errno;
    file->read_only = opened;
  }
  if (!opened) {
    file->handle = NO_FILE;
    const char* refusal = refusal_of_kind(kind);
    report_failure(path, refusal != nullptr ? refusal : system_reason(error));
    note_other_spellings(path);
    return false;
  }
  note_other_spellings(path);
  if (!refresh_admin_size(file)) {
    report_failure(path, "cannot find its size");
    close_admin_file(file);
    return false;
  }
  return true;
}

// May be called again, or after a failed open: the handle is then NO_FILE and nothing is closed
// twice.
void close_admin_file(AdminFile* file) {
  end_progress();
  if (file->handle != NO_FILE) (void)platform->close_file(file->handle);
  file->handle = NO_FILE;
}

bool read_admin_bytes(const AdminFile& file, std::uint64_t offset, void* bytes, std::size_t size,
                      std::size_t* got) {
  *got = 0;
  const bool read = platform->read_at(file.handle, offset, bytes, size, got) == FILE_OK;
  // The total is the size last learned, so a file that has grown since can be read past it.
  note_progress(*got, file.size);
  return read;
}

bool refresh_admin_size(AdminFile* file) {
  return platform->seek(file->handle, SeekOrigin::END, 0, 0, &file->size) == FILE_OK;
}

bool lock_admin_header(const AdminFile& file) { return lock_admin_range(file, 0, HEADER_SIZE); }

bool unlock_admin_header(const AdminFile& file) { return unlock_admin_range(file, 0, HEADER_SIZE); }

bool lock_admin_range(const AdminFile& file, std::uint64_t offset, std::uint64_t length) {
  // The read_only test must come first, as no lock can be taken through such a handle.
  return file.read_only || wait_for_lock(file.handle, offset, length);
}

bool unlock_admin_range(const AdminFile& file, std::uint64_t offset, std::uint64_t length) {
  return file.read_only || platform->unlock_range(file.handle, offset, length) == FILE_OK;
}
