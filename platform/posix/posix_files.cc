// Reads, writes, positions, flushes, locks and closes of open files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <limits>
#include <time.h>

#include "platform/posix/posix_internal.h"

namespace posix {
namespace {

constexpr std::uint64_t OFFSET_LIMIT =
    static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

// Open-file-description locks belong to the open file, as Windows' locks
// belong to its handle, and go away when it is closed.
[[nodiscard]] struct flock lock_request(short type, std::uint64_t offset, std::uint64_t length) {
  struct flock range = {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(offset);
  range.l_len = static_cast<off_t>(length);
  return range;
}

[[nodiscard]] int set_lock(int descriptor, short type, std::uint64_t offset, std::uint64_t length) {
  struct flock range = lock_request(type, offset, length);
  int result;
  do {
    result = fcntl(descriptor, F_OFD_SETLK, &range);
  } while (result != 0 && errno == EINTR);
  return result;
}

// A wait for a busy lock is the kernel's, which hands the lock over the moment it
// is released; a timer signal ends the wait after about a millisecond, so that the
// caller's own pauses and bound stay as they are. The signal goes to the thread
// that waits, which has a timer of its own. The timer repeats until it is disarmed:
// a first signal that came before the wait began (the thread was not running) must
// not leave the wait without an end.
constexpr long LOCK_WAIT_NS = 1000 * 1000;
thread_local timer_t lock_wait_timer;
thread_local bool lock_wait_timer_made = false;

void on_lock_wait_timer(int) {}

[[nodiscard]] bool make_lock_wait_timer() {
  if (lock_wait_timer_made) return true;
  const int signal_number = SIGRTMIN + 1;
  struct sigaction action = {};
  action.sa_handler = on_lock_wait_timer;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the signal must end the wait
  if (sigaction(signal_number, &action, nullptr) != 0) return false;
  struct sigevent event = {};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = signal_number;
  event._sigev_un._tid = gettid();  // glibc names no field for it
  lock_wait_timer_made = timer_create(CLOCK_MONOTONIC, &event, &lock_wait_timer) == 0;
  return lock_wait_timer_made;
}

// 0 taken, 1 still busy when the wait ended, -1 failed (errno set).
[[nodiscard]] int wait_for_lock(int descriptor, short type, std::uint64_t offset,
                                std::uint64_t length) {
  struct flock range = lock_request(type, offset, length);
  const itimerspec wait = {{0, LOCK_WAIT_NS}, {0, LOCK_WAIT_NS}};
  const itimerspec disarm = {};
  if (timer_settime(lock_wait_timer, 0, &wait, nullptr) != 0) return -1;
  const int result = fcntl(descriptor, F_OFD_SETLKW, &range);
  const int error = errno;
  (void)timer_settime(lock_wait_timer, 0, &disarm, nullptr);
  if (result == 0) return 0;
  errno = error;
  return error == EINTR ? 1 : -1;
}

[[nodiscard]] bool valid_range(std::uint64_t offset, std::uint64_t length) {
  // A zero length would reach to the end of the file on this platform.
  return length > 0 && offset < OFFSET_LIMIT && length <= OFFSET_LIMIT - offset;
}

}  // namespace

int read_at(FileHandle handle, std::uint64_t offset, void* bytes, std::size_t size,
            std::size_t* got) {
  *got = 0;
  const int descriptor = descriptor_from_handle(handle);
  if (descriptor < 0 || offset > OFFSET_LIMIT - size) return FILE_FAILED;
  auto* out = static_cast<unsigned char*>(bytes);
  while (*got < size) {
    const ssize_t n = pread(descriptor, out + *got, size - *got, static_cast<off_t>(offset + *got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return FILE_FAILED;
    }
    if (n == 0) break;  // end of file
    *got += static_cast<std::size_t>(n);
  }
  return FILE_OK;
}

int write_at(FileHandle handle, std::uint64_t offset, const void* bytes, std::size_t size) {
  const int descriptor = descriptor_from_handle(handle);
  if (descriptor < 0 || offset > OFFSET_LIMIT - size) return FILE_FAILED;
  const auto* in = static_cast<const unsigned char*>(bytes);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(descriptor, in + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // A write that can place no more bytes (a full disk) fails; the caller undoes what it began.
    if (n <= 0) return FILE_FAILED;
    done += static_cast<std::size_t>(n);
  }
  return FILE_OK;
}

int append_bytes(FileHandle handle, const void* bytes, std::size_t size) {
  const int descriptor = descriptor_from_handle(handle);
  if (descriptor < 0) return FILE_FAILED;
  const auto* in = static_cast<const unsigned char*>(bytes);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(descriptor, in + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return FILE_FAILED;
    done += static_cast<std::size_t>(n);
  }
  return FILE_OK;
}

int seek(FileHandle handle, SeekOrigin origin, std::uint64_t offset, std::uint64_t current,
         std::uint64_t* position) {
  const int descriptor = descriptor_from_handle(handle);
  if (descriptor < 0) return FILE_FAILED;
  std::uint64_t base = 0;
  if (origin == SeekOrigin::CURRENT) base = current;
  if (origin == SeekOrigin::END) {
    if (!file_size(descriptor, &base)) return FILE_FAILED;
  }
  if (base > OFFSET_LIMIT || offset > OFFSET_LIMIT - base) return FILE_FAILED;
  *position = base + offset;
  return FILE_OK;
}

int flush_file(FileHandle handle) {
  const int descriptor = descriptor_from_handle(handle);
  if (descriptor < 0) return FILE_FAILED;
  int result;
  do {
    result = fdatasync(descriptor);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? FILE_OK : FILE_FAILED;
}

int truncate_file(FileHandle handle, std::uint64_t length) {
  const int descriptor = descriptor_from_handle(handle);
  if (descriptor < 0 || length > OFFSET_LIMIT) return FILE_FAILED;
  int result;
  do {
    result = ftruncate(descriptor, static_cast<off_t>(length));
  } while (result != 0 && errno == EINTR);
  return result == 0 ? FILE_OK : FILE_FAILED;
}

LockResult lock_range(FileHandle handle, std::uint64_t offset, std::uint64_t length) {
  const int descriptor = descriptor_from_handle(handle);
  if (descriptor < 0 || !valid_range(offset, length)) return LockResult::LOCK_FAILED;
  if (shared_without_locks(descriptor)) return LockResult::LOCK_UNSUPPORTED;
  // A file opened to read only takes a read lock: it still waits out every writer.
  const int access = fcntl(descriptor, F_GETFL);
  const short type = access >= 0 && (access & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
  if (set_lock(descriptor, type, offset, length) == 0) {
    if (!held_lock_works(descriptor, offset, length)) {
      (void)set_lock(descriptor, F_UNLCK, offset, length);
      return LockResult::LOCK_UNSUPPORTED;
    }
    // What the holder reads next is what the other hosts last wrote.
    drop_cached_pages(descriptor);
    look_up_name_again(descriptor);
    return LockResult::LOCK_TAKEN;
  }
  if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS)
    return LockResult::LOCK_UNSUPPORTED;
  return errno == EAGAIN || errno == EACCES ? LockResult::LOCK_BUSY : LockResult::LOCK_FAILED;
}

LockResult wait_for_range(FileHandle handle, std::uint64_t offset, std::uint64_t length,
                          bool* waited) {
  *waited = false;
  const int descriptor = descriptor_from_handle(handle);
  if (descriptor < 0 || !valid_range(offset, length)) return LockResult::LOCK_FAILED;
  // A request interrupted on a shared file system can stay queued at the server and be
  // granted later to a process that has gone: there the caller's pauses do all the waiting.
  if (polls_for_locks(descriptor) || !make_lock_wait_timer()) return LockResult::LOCK_BUSY;
  *waited = true;
  const int access = fcntl(descriptor, F_GETFL);
  const short type = access >= 0 && (access & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
  const int result = wait_for_lock(descriptor, type, offset, length);
  if (result == 0) return LockResult::LOCK_TAKEN;
  return result == 1 ? LockResult::LOCK_BUSY : LockResult::LOCK_FAILED;
}

int unlock_range(FileHandle handle, std::uint64_t offset, std::uint64_t length) {
  const int descriptor = descriptor_from_handle(handle);
  if (descriptor < 0 || !valid_range(offset, length)) return FILE_FAILED;
  return set_lock(descriptor, F_UNLCK, offset, length) == 0 ? FILE_OK : FILE_FAILED;
}

int close_file(FileHandle handle) {
  const int descriptor = descriptor_from_handle(handle);
  if (descriptor < 0) return FILE_FAILED;
  discard_if_staged(descriptor);
  forget_descriptor(descriptor);
  // Linux frees the descriptor even when close reports EINTR.
  return ::close(descriptor) == 0 || errno == EINTR ? FILE_OK : FILE_FAILED;
}

}  // namespace posix
