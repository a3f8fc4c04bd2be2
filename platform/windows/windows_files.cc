// Reads, writes, positions, flushes, locks and closes of open files.
#include "platform/windows/windows_internal.h"

namespace windows {
namespace {

constexpr std::uint64_t OFFSET_LIMIT = 0x7FFFFFFFFFFFFFFFull;
// Keeps each length within a DWORD. A transfer of 2.5 GiB goes as calls of 1, 1 and 0.5 GiB.
constexpr std::size_t LARGEST_CALL = 1u << 30;  // one ReadFile or WriteFile at most

DWORD low_part(std::uint64_t value) { return static_cast<DWORD>(value & 0xFFFFFFFFu); }
DWORD high_part(std::uint64_t value) { return static_cast<DWORD>(value >> 32); }

[[nodiscard]] bool set_position(HANDLE file, std::uint64_t offset) {
  LONG high = static_cast<LONG>(high_part(offset));
  const DWORD low = SetFilePointer(file, static_cast<LONG>(low_part(offset)), &high, FILE_BEGIN);
  // INVALID_SET_FILE_POINTER is 0xFFFFFFFF, which is also the low half of a valid offset such as
  // 0x1FFFFFFFF. Only the last error tells the two apart.
  return low != INVALID_SET_FILE_POINTER || GetLastError() == NO_ERROR;
}

// Another request holds a lock on these bytes: wait for it, boundedly.
[[nodiscard]] bool wait_for_locked_range(std::uint64_t started) {
  // Reads the last error of the call that just failed, so nothing may come between that call and
  // this one. The wait is measured from started, which callers set once, so all retries of one
  // transfer share a single LOCK_WAIT_MS.
  if (GetLastError() != ERROR_LOCK_VIOLATION) return false;
  if (monotonic_ms() - started >= LOCK_WAIT_MS) return false;
  Sleep(LOCKED_RANGE_PAUSE_MS);
  return true;
}

[[nodiscard]] bool valid_range(std::uint64_t offset, std::uint64_t length) {
  // Subtracting from the limit avoids the overflow that offset + length could have; the test
  // before it keeps the subtraction from wrapping.
  return length > 0 && offset < OFFSET_LIMIT && length <= OFFSET_LIMIT - offset;
}

}  // namespace

// Reaching the end of the file is success with *got below size, so a caller that needs every byte
// must compare the two. After a failure *got still counts the bytes read before it.
int read_at(FileHandle handle, std::uint64_t offset, void* bytes, std::size_t size,
            std::size_t* got) {
  *got = 0;
  if (!usable(handle) || offset > OFFSET_LIMIT - size) return FILE_FAILED;
  const HANDLE file = to_native(handle);
  auto* out = static_cast<unsigned char*>(bytes);
  const std::uint64_t started = monotonic_ms();
  while (*got < size) {
    // The offset travels with the call, so threads that share the handle read where each asks.
    const std::uint64_t at = offset + *got;
    OVERLAPPED where = {};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const std::size_t left = size - *got;
    DWORD read = 0;
    if (!ReadFile(file, out + *got, static_cast<DWORD>(left < LARGEST_CALL ? left : LARGEST_CALL),
                  &read, &where)) {
      // A read given an OVERLAPPED offset at or past the end fails with this error instead of
      // returning zero bytes; both forms end the loop.
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      if (wait_for_locked_range(started)) continue;
      return FILE_FAILED;
    }
    if (read == 0) break;  // end of file
    *got += read;
  }
  return FILE_OK;
}

int write_at(FileHandle handle, std::uint64_t offset, const void* bytes, std::size_t size) {
  if (!usable(handle) || offset > OFFSET_LIMIT - size) return FILE_FAILED;
  const HANDLE file = to_native(handle);
  const auto* in = static_cast<const unsigned char*>(bytes);
  std::size_t done = 0;
  const std::uint64_t started = monotonic_ms();
  while (done < size) {
    // The position is set anew on each round, so a retry after a locked range starts at the first
    // unwritten byte.
    if (!set_position(file, offset + done)) return FILE_FAILED;
    const std::size_t left = size - done;
    DWORD written = 0;
    if (!WriteFile(file, in + done, static_cast<DWORD>(left < LARGEST_CALL ? left : LARGEST_CALL),
                   &written, nullptr)) {
      if (wait_for_locked_range(started)) continue;
      return FILE_FAILED;
    }
    // Success with nothing written would otherwise repeat this loop without end.
    if (written == 0) return FILE_FAILED;
    done += written;
  }
  return FILE_OK;
}

int append_bytes(FileHandle handle, const void* bytes, std::size_t size) {
  // A larger entry is refused, not split, because another appender's entry could land between two
  // writes.
  if (!usable(handle) || size > LARGEST_CALL) return FILE_FAILED;
  // The handle writes only at the end of the file, so one call is one whole entry.
  // Appenders also take turns on a byte far past any entry: a system that finds
  // the end and then writes (wine does) would otherwise let two land on one place.
  const HANDLE file = to_native(handle);
  OVERLAPPED turn = {};
  turn.Offset = 0xFFFFFFFEu;
  turn.OffsetHigh = 0x7FFFFFFFu;
  // The byte is at OFFSET_LIMIT - 1. Without LOCKFILE_FAIL_IMMEDIATELY the call waits until the
  // other appender is done. If the lock cannot be had the entry is written all the same, and taken
  // keeps the unlock from running.
  const bool taken = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn) != 0;
  DWORD written = 0;
  const bool whole =
      WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr) && written == size;
  if (taken) (void)UnlockFileEx(file, 0, 1, 0, &turn);
  return whole ? FILE_OK : FILE_FAILED;
}

// Only computes a position for the caller to keep. For END the system call is there to learn the
// file's size; it also moves the handle's own pointer, which write_at and truncate_file set again
// before they use it.
int seek(FileHandle handle, SeekOrigin origin, std::uint64_t offset, std::uint64_t current,
         std::uint64_t* position) {
  if (!usable(handle)) return FILE_FAILED;
  std::uint64_t base = 0;
  if (origin == SeekOrigin::CURRENT) base = current;
  if (origin == SeekOrigin::END) {
    LONG high = 0;
    const DWORD low = SetFilePointer(to_native(handle), 0, &high, FILE_END);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return FILE_FAILED;
    base = (static_cast<std::uint64_t>(static_cast<DWORD>(high)) << 32) | low;
  }
  if (base > OFFSET_LIMIT || offset > OFFSET_LIMIT - base) return FILE_FAILED;
  *position = base + offset;
  return FILE_OK;
}

int flush_file(FileHandle handle) {
  if (!usable(handle)) return FILE_FAILED;
  return FlushFileBuffers(to_native(handle)) ? FILE_OK : FILE_FAILED;
}

int truncate_file(FileHandle handle, std::uint64_t length) {
  if (!usable(handle) || length > OFFSET_LIMIT) return FILE_FAILED;
  const HANDLE file = to_native(handle);
  // SetEndOfFile cuts or extends the file at the current pointer, so the pointer must be moved to
  // length first.
  return set_position(file, length) && SetEndOfFile(file) ? FILE_OK : FILE_FAILED;
}

// LockFile returns at once. LOCK_BUSY means that another holder has some of the range and a later
// try may succeed; LOCK_FAILED covers bad arguments and other errors.
LockResult lock_range(FileHandle handle, std::uint64_t offset, std::uint64_t length) {
  if (!usable(handle) || !valid_range(offset, length)) return LockResult::LOCK_FAILED;
  if (LockFile(to_native(handle), low_part(offset), high_part(offset), low_part(length),
               high_part(length))) {
    return LockResult::LOCK_TAKEN;
  }
  return GetLastError() == ERROR_LOCK_VIOLATION ? LockResult::LOCK_BUSY : LockResult::LOCK_FAILED;
}

// LockFileEx waits without a bound: the caller's pauses do all the waiting.
LockResult wait_for_range(FileHandle, std::uint64_t, std::uint64_t, bool* waited) {
  *waited = false;
  return LockResult::LOCK_BUSY;
}

// The range must be exactly one that was locked: Windows does not release part of a lock or two
// adjoining locks in one call.
int unlock_range(FileHandle handle, std::uint64_t offset, std::uint64_t length) {
  if (!usable(handle) || !valid_range(offset, length)) return FILE_FAILED;
  return UnlockFile(to_native(handle), low_part(offset), high_part(offset), low_part(length),
                    high_part(length))
             ? FILE_OK
             : FILE_FAILED;
}

int close_file(FileHandle handle) {
  if (!usable(handle)) return FILE_FAILED;
  const HANDLE file = to_native(handle);
  // A created file that was never published is closed and deleted in there, so the handle must not
  // be closed a second time below.
  if (discard_if_unpublished(file)) return FILE_OK;
  return CloseHandle(file) ? FILE_OK : FILE_FAILED;
}

}  // namespace windows
