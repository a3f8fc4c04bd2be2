// Opening and creating by name: names match ignoring ASCII case within their
// directory (the operator's exact open aside), and creation runs under a lock on that directory, so two
// requests reaching an empty folder together end with one file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdio.h>

#include "platform/ascii.h"
#include "platform/folder_check.h"
#include "platform/posix/posix_internal.h"

namespace posix {
namespace {

constexpr std::size_t NAME_SIZE = NAME_MAX + 1;
constexpr std::size_t DIRECTORY_PATH_SIZE = PATH_MAX;

struct PathPieces {
  char directory[DIRECTORY_PATH_SIZE];
  const char* name;
};

// "/" separates; a bare name lies in the current directory.
[[nodiscard]] bool split_path(const char* path, PathPieces* pieces) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    std::strcpy(pieces->directory, ".");
    pieces->name = path;
  } else {
    const std::size_t length = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    if (length >= DIRECTORY_PATH_SIZE) return false;
    std::memcpy(pieces->directory, path, length);
    pieces->directory[length] = '\0';
    pieces->name = slash + 1;
  }
  return pieces->name[0] != '\0' && std::strlen(pieces->name) < NAME_SIZE;
}

[[nodiscard]] bool equal_ignoring_case(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const char x = lower_ascii(*a);
    if (x != lower_ascii(*b)) return false;
    if (x == '\0') return true;
  }
}

// The entry of the directory that names `name` ignoring case: the first
// match in byte order, the exact spelling included, so that every request and
// both programs pick the same entry even when two spellings lie side by side.
// The names are read with getdents64 on the descriptor itself: a DIR stream
// would cost three more system calls on every request.
[[nodiscard]] bool first_match(int directory, const char* name, char* found) {
  alignas(dirent64) char names[8192];
  bool any = false;
  for (;;) {
    const ssize_t got = getdents64(directory, names, sizeof names);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return any && got == 0;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(names + at);
      at += entry->d_reclen;
      if (!equal_ignoring_case(entry->d_name, name)) continue;
      if (!any || std::strcmp(entry->d_name, found) < 0) std::strcpy(found, entry->d_name);
      any = true;
    }
  }
}

// The same for a directory whose descriptor stays open (its lock is held on it).
[[nodiscard]] bool find_entry(int directory, const char* name, char* found) {
  const int scan = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scan < 0) return false;
  const bool any = first_match(scan, name, found);
  ::close(scan);
  return any;
}

// ---- The folder of a path ------------------------------------------------

// The server starts a CGI program in its own folder, so a path into the current
// directory is opened through "." without looking up each of its components
// again (on a shared file system every look-up asks the servers). A responder
// serving many requests repeats one look-up of the path per request instead.
bool check_each_request = false;
bool checked_this_request = false;
bool current_is_checked_folder = false;
char checked_folder[DIRECTORY_PATH_SIZE];

[[nodiscard]] bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

[[nodiscard]] bool stands_for_current_directory(const char* directory) {
  char current[DIRECTORY_PATH_SIZE];
  // The current directory's own path, as this host last resolved it: a local rename shows here.
  if (directory[0] != '/' || getcwd(current, sizeof current) == nullptr ||
      std::strcmp(current, directory) != 0) {
    return false;
  }
  if (!check_each_request) return true;
  if (!checked_this_request || std::strcmp(checked_folder, directory) != 0) {
    struct stat at_path, at_current;
    current_is_checked_folder = stat(directory, &at_path) == 0 && stat(".", &at_current) == 0 &&
                                same_file(at_path, at_current);
    std::strcpy(checked_folder, directory);
    checked_this_request = true;
  }
  return current_is_checked_folder;
}

[[nodiscard]] int open_folder(const char* directory) {
  return open(stands_for_current_directory(directory) ? "." : directory,
              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int open_flags(OpenMode mode, const SecurityAttributes* attributes) {
  const int access = mode == OpenMode::APPEND_LOG ? (O_WRONLY | O_APPEND)
                     : mode == OpenMode::READ_ONLY  ? O_RDONLY
                                                    : O_RDWR;
  const bool inherit = attributes != nullptr && attributes->inherit_handle;
  return access | (inherit ? 0 : O_CLOEXEC);
}

// ---- Staged creation ------------------------------------------------------

// A created records file under its temporary name, with the directory whose
// lock keeps other creators waiting until it is published or discarded.
struct StagedFile {
  int descriptor;
  int directory;
  dev_t directory_device;
  ino_t directory_inode;
  char staged_name[NAME_SIZE];
  char final_name[NAME_SIZE];
};
constexpr std::size_t STAGED_CAPACITY = 4;
StagedFile staged_files[STAGED_CAPACITY];
std::size_t staged_count = 0;

StagedFile* find_staged(int descriptor) {
  for (std::size_t i = 0; i < staged_count; ++i) {
    if (staged_files[i].descriptor == descriptor) return &staged_files[i];
  }
  return nullptr;
}

void forget_staged(StagedFile* file) {
  ::close(file->directory);  // lets go of the directory lock
  *file = staged_files[--staged_count];
}

// This process may already hold the lock through a file it is still formatting
// (its failure is being logged, and the log is created beside it).
[[nodiscard]] bool directory_locked_here(const struct stat& directory) {
  for (std::size_t i = 0; i < staged_count; ++i) {
    if (staged_files[i].directory_device == directory.st_dev &&
        staged_files[i].directory_inode == directory.st_ino) {
      return true;
    }
  }
  return false;
}

[[nodiscard]] bool lock_directory(int directory) {
  const std::uint64_t start = monotonic_ms();
  for (;;) {
    if (flock(directory, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return false;
    if (monotonic_ms() - start >= LOCK_WAIT_MS) return false;
    pause_ms(1);
  }
}

[[nodiscard]] bool apply_mode(int descriptor, const CreationMode& mode) {
  return !mode.explicit_mode || fchmod(descriptor, mode.mode) == 0;
}

constexpr char STAGED_SUFFIX[] = ".new";

// "." name "." process id ".new", the name's letter case aside: exactly the
// names create_staged makes, so cleanup never takes a stranger's file.
[[nodiscard]] bool is_staged_name_of(const char* entry, const char* name) {
  const std::size_t name_length = std::strlen(name), length = std::strlen(entry);
  const std::size_t suffix_length = sizeof STAGED_SUFFIX - 1;
  if (length < name_length + 3 + suffix_length || entry[0] != '.' ||
      entry[name_length + 1] != '.' ||
      std::strcmp(entry + length - suffix_length, STAGED_SUFFIX) != 0) {
    return false;
  }
  for (std::size_t i = name_length + 2; i < length - suffix_length; ++i) {
    if (entry[i] < '0' || entry[i] > '9') return false;
  }
  char spelled[NAME_SIZE];
  std::memcpy(spelled, entry + 1, name_length);
  spelled[name_length] = '\0';
  return equal_ignoring_case(spelled, name);
}

[[nodiscard]] bool staged_here(const char* staged_name) {
  for (std::size_t i = 0; i < staged_count; ++i) {
    if (std::strcmp(staged_files[i].staged_name, staged_name) == 0) return true;
  }
  return false;
}

// Another host may be formatting beside us on a shared file system, which the
// directory lock does not reach; a format takes milliseconds, so a staged file
// this old was left by a request that was killed.
constexpr time_t ABANDONED_AFTER_S = 60;

[[nodiscard]] bool abandoned(int directory, const char* entry, bool shared) {
  if (!shared) return true;
  struct stat status;
  return fstatat(directory, entry, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         time(nullptr) - status.st_mtime > ABANDONED_AFTER_S;
}

// Under the directory lock nobody else on this host is formatting this name, so
// any staged file of it was left by a request that was killed while formatting.
void remove_abandoned_staging(int directory, const char* name) {
  const bool shared = folder_on_shared_file_system(directory);
  const int scan = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scan < 0) return;
  DIR* entries = fdopendir(scan);
  if (entries == nullptr) {
    ::close(scan);
    return;
  }
  while (const dirent* entry = readdir(entries)) {
    if (is_staged_name_of(entry->d_name, name) && !staged_here(entry->d_name) &&
        abandoned(directory, entry->d_name, shared)) {
      unlinkat(directory, entry->d_name, 0);
    }
  }
  closedir(entries);
}

[[nodiscard]] int create_staged(int directory, const struct stat& directory_status,
                                const char* name, int flags, const CreationMode& mode) {
  if (staged_count == STAGED_CAPACITY) return -1;
  remove_abandoned_staging(directory, name);
  StagedFile& file = staged_files[staged_count];
  const int length = std::snprintf(file.staged_name, NAME_SIZE, ".%s.%ld%s", name,
                                   static_cast<long>(getpid()), STAGED_SUFFIX);
  if (length < 0 || static_cast<std::size_t>(length) >= NAME_SIZE) return -1;
  const int create_flags = flags | O_CREAT | O_EXCL;
  const mode_t initial = mode.explicit_mode ? 0600 : 0666;
  const int descriptor = openat(directory, file.staged_name, create_flags, initial);
  if (descriptor < 0) return -1;
  if (!apply_mode(descriptor, mode)) {
    unlinkat(directory, file.staged_name, 0);
    ::close(descriptor);
    return -1;
  }
  file.descriptor = descriptor;
  file.directory = directory;
  file.directory_device = directory_status.st_dev;
  file.directory_inode = directory_status.st_ino;
  std::strcpy(file.final_name, name);
  ++staged_count;
  return descriptor;
}

[[nodiscard]] int create_in_place(int directory, const char* name, int flags,
                                  const CreationMode& mode) {
  const int descriptor =
      openat(directory, name, flags | O_CREAT | O_EXCL, mode.explicit_mode ? 0600 : 0666);
  // Made meanwhile by another host, which the directory lock does not reach: use it.
  if (descriptor < 0 && errno == EEXIST) return openat(directory, name, flags);
  if (descriptor < 0) return -1;
  if (!apply_mode(descriptor, mode)) {
    unlinkat(directory, name, 0);
    ::close(descriptor);
    return -1;
  }
  fsync(directory);  // the new entry survives a power loss
  return descriptor;
}

// A rename that never replaces: renameat2 where the file system has it, else a
// link (which fails on an existing name) and the removal of the old name.
[[nodiscard]] MoveResult rename_without_replacing(int directory, const char* from, const char* to) {
  if (renameat2(directory, from, directory, to, RENAME_NOREPLACE) == 0) return MoveResult::MOVED;
  if (errno == EEXIST) return MoveResult::NAME_TAKEN;
  if (errno != EINVAL && errno != ENOSYS) return MoveResult::MOVE_FAILED;
  if (linkat(directory, from, directory, to, 0) != 0) {
    return errno == EEXIST ? MoveResult::NAME_TAKEN : MoveResult::MOVE_FAILED;
  }
  if (unlinkat(directory, from, 0) != 0) {
    unlinkat(directory, to, 0);
    return MoveResult::MOVE_FAILED;
  }
  return MoveResult::MOVED;
}

// Under the directory lock: the entry still holds the open file, the new name is free.
[[nodiscard]] MoveResult move_locked(int directory, int descriptor, const char* name,
                                     const char* new_name) {
  char found[NAME_SIZE];
  if (!find_entry(directory, name, found)) return MoveResult::NOT_LIVE;
  if (descriptor >= 0) {
    struct stat live, open_file;
    if (fstatat(directory, found, &live, 0) != 0 || fstat(descriptor, &open_file) != 0) {
      return MoveResult::MOVE_FAILED;
    }
    if (!same_file(live, open_file)) return MoveResult::NOT_LIVE;
  }
  char taken[NAME_SIZE];
  if (find_entry(directory, new_name, taken)) return MoveResult::NAME_TAKEN;
  const MoveResult moved = rename_without_replacing(directory, found, new_name);
  // The rename is done either way; a failed flush of the folder only risks it on a power loss.
  if (moved == MoveResult::MOVED) (void)fsync(directory);
  return moved;
}

[[nodiscard]] FileKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::REGULAR;
  if (S_ISDIR(mode)) return FileKind::DIRECTORY;
  if (S_ISFIFO(mode)) return FileKind::FIFO;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::DEVICE;
  if (S_ISSOCK(mode)) return FileKind::LOCAL_SOCKET;
  return FileKind::OTHER;
}

// The operator's tool opens the files it writes by their path as given.
void keep_name_of_path(int descriptor, const char* path) {
  PathPieces pieces;
  if (!on_shared_file_system(descriptor) || !split_path(path, &pieces)) return;
  const int directory = open(pieces.directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return;
  keep_name(descriptor, directory, pieces.name);
  ::close(directory);
}

}  // namespace

MoveResult move_aside(FileHandle handle, const char* path, const char* new_path) {
  PathPieces from, to;
  if (!split_path(path, &from) || !split_path(new_path, &to) ||
      std::strcmp(from.directory, to.directory) != 0) {
    return MoveResult::MOVE_FAILED;
  }
  const int directory = open_folder(from.directory);
  if (directory < 0) return MoveResult::MOVE_FAILED;
  struct stat directory_status;
  const bool locked = fstat(directory, &directory_status) == 0 &&
                      (directory_locked_here(directory_status) || lock_directory(directory));
  const MoveResult result =
      locked ? move_locked(directory, descriptor_from_handle(handle), from.name, to.name)
             : MoveResult::MOVE_FAILED;
  ::close(directory);  // lets go of the directory lock
  return result;
}

int open_regular(const char* path, bool writable, FileHandle* handle, FileKind* kind) {
  *handle = INVALID_FILE;
  *kind = FileKind::NONE;
  // O_NONBLOCK: a FIFO without a writer would hold the open (and every read) for good.
  const int descriptor =
      open(path, (writable ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat status;
  if (descriptor < 0) {
    // A directory or socket refuses the open: what it is tells the caller more than errno.
    const int error = errno;
    if (stat(path, &status) == 0) *kind = kind_of(status.st_mode);
    errno = error;
    return FILE_FAILED;
  }
  if (fstat(descriptor, &status) != 0) {
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return FILE_FAILED;
  }
  *kind = kind_of(status.st_mode);
  const int flags = fcntl(descriptor, F_GETFL);
  if (*kind != FileKind::REGULAR || flags < 0 ||
      fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return FILE_FAILED;
  }
  if (writable) keep_name_of_path(descriptor, path);
  *handle = handle_from_descriptor(descriptor);
  return FILE_OK;
}

int open_in_place(const char* path, std::FILE** stream, FileKind* kind) {
  *stream = nullptr;
  *kind = FileKind::NONE;
  struct stat status;
  if (stat(path, &status) != 0) return FILE_FAILED;
  *kind = kind_of(status.st_mode);
  if (*kind == FileKind::REGULAR || *kind == FileKind::DIRECTORY) return FILE_FAILED;
  // Neither O_CREAT nor O_TRUNC: a regular file put there meanwhile is opened, seen and left.
  const int descriptor = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return FILE_FAILED;
  const bool looked = fstat(descriptor, &status) == 0;
  if (looked) *kind = kind_of(status.st_mode);
  if (looked && *kind != FileKind::REGULAR && *kind != FileKind::DIRECTORY) {
    *stream = fdopen(descriptor, "wb");
    if (*stream != nullptr) return FILE_OK;
  }
  const int error = errno;
  ::close(descriptor);
  errno = error;
  return FILE_FAILED;
}

int open_existing(const char* path, OpenMode mode, const SecurityAttributes* attributes,
                  FileHandle* handle) {
  *handle = INVALID_FILE;
  PathPieces pieces;
  char found[NAME_SIZE];
  if (!split_path(path, &pieces)) return FILE_FAILED;
  // One descriptor of the folder serves the scan and the open (every request opens so).
  const int directory = open_folder(pieces.directory);
  if (directory < 0) return FILE_FAILED;
  int descriptor = -1;
  if (first_match(directory, pieces.name, found)) {
    descriptor = openat(directory, found, open_flags(mode, attributes));
    // A log is only appended to; nothing read from it decides a write.
    if (mode != OpenMode::APPEND_LOG) keep_name(descriptor, directory, found);
  }
  ::close(directory);
  if (descriptor < 0) return FILE_FAILED;
  *handle = handle_from_descriptor(descriptor);
  return FILE_OK;
}

int create_new(const char* path, OpenMode mode, const SecurityAttributes* attributes,
               FileHandle* handle, bool* found_existing) {
  *handle = INVALID_FILE;
  *found_existing = false;
  PathPieces pieces;
  if (!split_path(path, &pieces)) return FILE_FAILED;
  const int directory = open_folder(pieces.directory);
  if (directory < 0) return FILE_FAILED;
  struct stat directory_status;
  const bool usable = fstat(directory, &directory_status) == 0 &&
                      (directory_locked_here(directory_status) || lock_directory(directory));
  if (!usable) {
    ::close(directory);
    return FILE_FAILED;
  }
  const int flags = open_flags(mode, attributes);
  char found[NAME_SIZE];
  int descriptor;
  if (find_entry(directory, pieces.name, found)) {
    // Another request made it meanwhile: use it as it stands.
    descriptor = openat(directory, found, flags);
    *found_existing = descriptor >= 0;
    if (mode != OpenMode::APPEND_LOG) keep_name(descriptor, directory, found);
  } else if (mode == OpenMode::RECORDS) {
    descriptor =
        create_staged(directory, directory_status, pieces.name, flags, creation_mode(attributes));
    if (descriptor >= 0) {
      *handle = handle_from_descriptor(descriptor);
      return FILE_OK;  // the directory stays locked until publish or close
    }
  } else {
    descriptor = create_in_place(directory, pieces.name, flags, creation_mode(attributes));
  }
  ::close(directory);
  if (descriptor < 0) return FILE_FAILED;
  *handle = handle_from_descriptor(descriptor);
  return FILE_OK;
}

int publish_created(FileHandle handle) {
  StagedFile* file = find_staged(descriptor_from_handle(handle));
  if (file == nullptr) return FILE_FAILED;
  // A link never replaces an entry, so nothing that exists is overwritten.
  const bool linked =
      linkat(file->directory, file->staged_name, file->directory, file->final_name, 0) == 0;
  if (!linked) {
    // Another host, which the directory lock does not reach, linked its complete file first
    // (ESTALE: the name changed under a cached look-up): the caller opens that one by name.
    char found[NAME_SIZE];
    const bool taken = (errno == EEXIST || errno == ESTALE) &&
                       find_entry(file->directory, file->final_name, found);
    if (!taken) return FILE_FAILED;
  }
  // When taken, the caller opens the other file and closes this one.
  if (linked) keep_name(file->descriptor, file->directory, file->final_name);
  unlinkat(file->directory, file->staged_name, 0);
  const bool durable = fsync(file->directory) == 0;
  forget_staged(file);
  return durable ? FILE_OK : FILE_FAILED;
}

void discard_if_staged(int descriptor) {
  StagedFile* file = find_staged(descriptor);
  if (file == nullptr) return;
  unlinkat(file->directory, file->staged_name, 0);
  forget_staged(file);
}

}  // namespace posix

void check_current_folder_again() {
  posix::check_each_request = true;
  posix::checked_this_request = false;
}
