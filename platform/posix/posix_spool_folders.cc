// What a spool of records needs of its folders: entries made, renamed and
// removed by their exact names, and made durable by flushing the folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdio.h>

#include "platform/posix/posix_internal.h"

namespace posix {
namespace {

// Owner and the web server's group, as for the visitor file (PLATFORM 6).
constexpr mode_t SPOOL_FOLDER_MODE = 0770;
constexpr mode_t SPOOL_FILE_MODE = 0660;

}  // namespace

// Succeeds when the folder already exists, but sets *created only when this call made it, so of
// several processes racing for one name a single one sees true.
int make_folder(const char* path, bool* created) {
  *created = false;
  if (mkdir(path, SPOOL_FOLDER_MODE) == 0) {
    *created = true;
    (void)chmod(path, SPOOL_FOLDER_MODE);  // whatever the umask
    return FILE_OK;
  }
  struct stat status;
  // errno is tested before stat can overwrite it. stat follows symbolic links, so a link to a
  // folder passes, while a plain file under the name is a failure.
  return errno == EEXIST && stat(path, &status) == 0 && S_ISDIR(status.st_mode) ? FILE_OK
                                                                                : FILE_FAILED;
}

int remove_empty_folder(const char* path) { return rmdir(path) == 0 ? FILE_OK : FILE_FAILED; }

// O_EXCL makes an existing name a failure, a dangling symbolic link included. The umask narrows
// the mode given to open, for example 0660 under umask 022 becomes 0640, and fchmod then restores
// the group's write bit.
int create_exclusive(const char* path, FileHandle* handle) {
  int descriptor;
  do {
    descriptor = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, SPOOL_FILE_MODE);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) {
    *handle = INVALID_FILE;
    return FILE_FAILED;
  }
  (void)fchmod(descriptor, SPOOL_FILE_MODE);
  *handle = handle_from_descriptor(descriptor);
  return FILE_OK;
}

MoveResult rename_entry(const char* path, const char* new_path) {
  if (renameat2(AT_FDCWD, path, AT_FDCWD, new_path, RENAME_NOREPLACE) == 0) {
    return MoveResult::MOVED;
  }
  if (errno == EEXIST) return MoveResult::NAME_TAKEN;
  if (errno == ENOENT) return MoveResult::NOT_LIVE;
  // EINVAL is a file system that does not know RENAME_NOREPLACE and ENOSYS a kernel without the
  // call; only these two reach the fallback, any other error is final.
  if (errno != EINVAL && errno != ENOSYS) return MoveResult::MOVE_FAILED;
  // No renameat2 here: a link fails on an existing name, then the old name goes.
  if (link(path, new_path) != 0) {
    if (errno == EEXIST) return MoveResult::NAME_TAKEN;
    return errno == ENOENT ? MoveResult::NOT_LIVE : MoveResult::MOVE_FAILED;
  }
  // Between link and unlink the entry has both names. If the old one cannot be removed, the new
  // one is taken back, so that a failed move does not leave the entry listed twice.
  if (unlink(path) != 0) {
    (void)unlink(new_path);
    return MoveResult::MOVE_FAILED;
  }
  return MoveResult::MOVED;
}

int remove_entry(const char* path) { return unlink(path) == 0 ? FILE_OK : FILE_FAILED; }

int flush_folder(const char* path) {
  const int folder = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return FILE_FAILED;
  int result;
  do {
    result = fsync(folder);
  } while (result != 0 && errno == EINTR);
  ::close(folder);
  return result == 0 ? FILE_OK : FILE_FAILED;
}

// Links are followed, so a link reports the kind of its target. NONE covers every failure of stat,
// not just a missing name.
FileKind entry_kind(const char* path) {
  struct stat status;
  if (stat(path, &status) != 0) return FileKind::NONE;
  if (S_ISREG(status.st_mode)) return FileKind::REGULAR;
  if (S_ISDIR(status.st_mode)) return FileKind::DIRECTORY;
  return FileKind::OTHER;
}

// A folder that cannot be opened counts as not shared.
bool folder_is_shared(const char* path) {
  const int folder = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  const bool shared = folder_on_shared_file_system(folder);
  ::close(folder);
  return shared;
}

int full_path(const char* path, char* out, std::size_t size) {
  const std::size_t length = std::strlen(path);
  if (path[0] == '/') {
    if (length >= size) return FILE_FAILED;
    std::memcpy(out, path, length + 1);
    return FILE_OK;
  }
  if (getcwd(out, size) == nullptr) return FILE_FAILED;
  std::size_t at = std::strlen(out);
  // Room for the separator and the terminator: "/srv" and "a/b" give 4 + 1 + 3 = 8 characters, so
  // size must be at least 9. The separator is counted even where the working directory is "/" and
  // needs none.
  if (at + 1 + length >= size) return FILE_FAILED;
  if (at == 0 || out[at - 1] != '/') out[at++] = '/';
  std::memcpy(out + at, path, length + 1);
  return FILE_OK;
}

int read_small_file(const char* path, void* bytes, std::size_t size, std::size_t* got) {
  *got = 0;
  // O_NONBLOCK: a FIFO put in the spool answers nothing instead of holding the read.
  const int descriptor = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return FILE_FAILED;
  bool failed = false;
  // Stops at end of file or when the buffer is full, so a longer file is cut to size bytes and
  // still returns FILE_OK.
  while (*got < size) {
    const ssize_t read_now = read(descriptor, static_cast<char*>(bytes) + *got, size - *got);
    if (read_now < 0 && errno == EINTR) continue;
    if (read_now <= 0) {
      failed = read_now < 0;
      break;
    }
    *got += static_cast<std::size_t>(read_now);
  }
  ::close(descriptor);
  return failed ? FILE_FAILED : FILE_OK;
}

}  // namespace posix
