// Files on a file system that several hosts share (FUSE, NFS, SMB, Ceph and
// the like): which descriptors lie on one, whether byte-range locks work there,
// and reads that another host's writes cannot leave stale.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/posix/posix_internal.h"

namespace posix {
namespace {

// statfs types of file systems whose files other hosts write too. Names the
// kernel headers lack are spelled out.
constexpr unsigned long SHARED_TYPES[] = {
    0x65735546,       // FUSE (GlusterFS, CephFS and others through their clients)
    NFS_SUPER_MAGIC,  // NFS 2, 3 and 4
    SMB_SUPER_MAGIC,  // smbfs
    0xFE534D42,       // SMB2
    0xFF534D42,       // CIFS
    0x00C36400,       // Ceph
    AFS_SUPER_MAGIC,  // AFS
    0x6B414653,       // kAFS
    V9FS_MAGIC,       // 9P
    CODA_SUPER_MAGIC,  // Coda
    0x0BD00BD0,       // Lustre
    0x01161970,       // GFS2
    0x7461636F,       // OCFS2
    0x47504653,       // GPFS
    0x19830326,       // OrangeFS
};

// SHARED until the first lock there shows whether locks work (LOCKING) or not.
enum class Kind : unsigned char { UNKNOWN, LOCAL, SHARED, SHARED_LOCKING, SHARED_WITHOUT_LOCKS };
constexpr int KNOWN_DESCRIPTORS = 1024;
Kind kinds[KNOWN_DESCRIPTORS];

// A byte no record or header reaches: the probe's lock meets no request's.
constexpr off_t PROBE_OFFSET = static_cast<off_t>(1) << 40;

[[nodiscard]] Kind file_system_kind(int descriptor) {
  struct statfs status;
  int result;
  do {
    result = fstatfs(descriptor, &status);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return Kind::LOCAL;  // nothing known: the local rules are the old ones
  for (const unsigned long type : SHARED_TYPES) {
    if (static_cast<unsigned long>(status.f_type) == type) return Kind::SHARED;
  }
  return Kind::LOCAL;
}

[[nodiscard]] Kind known_kind(int descriptor) {
  if (descriptor < 0) return Kind::LOCAL;
  if (descriptor >= KNOWN_DESCRIPTORS) return file_system_kind(descriptor);
  if (kinds[descriptor] == Kind::UNKNOWN) kinds[descriptor] = file_system_kind(descriptor);
  return kinds[descriptor];
}

// A lock taken through this open file must be seen through another open file of
// the same file; where it is not (a mount without lock support), locks guard nothing.
[[nodiscard]] bool locks_work(int descriptor) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", descriptor);
  const int other = open(path, O_RDWR | O_CLOEXEC);
  if (other < 0) return false;
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = PROBE_OFFSET;
  probe.l_len = 1;
  if (fcntl(descriptor, F_OFD_SETLK, &probe) != 0) {
    const int error = errno;
    ::close(other);
    // Another request's probe holding the byte shows as much as our own would.
    return error == EAGAIN || error == EACCES;
  }
  struct flock question = probe;
  const bool seen = fcntl(other, F_OFD_GETLK, &question) == 0 && question.l_type != F_UNLCK;
  struct flock release = probe;
  release.l_type = F_UNLCK;
  (void)fcntl(descriptor, F_OFD_SETLK, &release);
  ::close(other);
  return seen;
}

}  // namespace

bool on_shared_file_system(int descriptor) { return known_kind(descriptor) != Kind::LOCAL; }

bool folder_on_shared_file_system(int directory) {
  return file_system_kind(directory) != Kind::LOCAL;
}

bool shared_without_locks(int descriptor) {
  const Kind kind = known_kind(descriptor);
  if (kind != Kind::SHARED) return kind == Kind::SHARED_WITHOUT_LOCKS;
  const bool working = locks_work(descriptor);
  if (descriptor < KNOWN_DESCRIPTORS) {
    kinds[descriptor] = working ? Kind::SHARED_LOCKING : Kind::SHARED_WITHOUT_LOCKS;
  }
  return !working;
}

void forget_descriptor(int descriptor) {
  if (descriptor >= 0 && descriptor < KNOWN_DESCRIPTORS) kinds[descriptor] = Kind::UNKNOWN;
}

void drop_cached_pages(int descriptor) {
  // Clean pages only: what this host wrote is flushed before any lock is let go.
  if (on_shared_file_system(descriptor)) (void)posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
}

bool file_size(int descriptor, std::uint64_t* size) {
  struct statx status;
  // On a shared file system the size comes from the server, not from attributes cached here.
  const int flags = AT_EMPTY_PATH | (on_shared_file_system(descriptor) ? AT_STATX_FORCE_SYNC : 0);
  int result;
  do {
    result = statx(descriptor, "", flags, STATX_SIZE, &status);
  } while (result != 0 && errno == EINTR);
  if (result != 0 || (status.stx_mask & STATX_SIZE) == 0) return false;
  *size = status.stx_size;
  return true;
}

}  // namespace posix
