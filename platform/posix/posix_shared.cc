// Files on a file system that several hosts share (FUSE, NFS, SMB, Ceph and
// the like): which descriptors lie on one, whether byte-range locks work there,
// and reads that another host's writes cannot leave stale.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/lock_wait_choice.h"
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

// The lock just taken through this open file must be seen by another owner of
// it; where it is not (a mount without lock support), locks guard nothing. A
// classic POSIX lock's owner is the process, never this open file, so asking
// through the same descriptor puts the question to the server in one round trip.
[[nodiscard]] bool lock_seen(int descriptor, off_t offset, off_t length) {
  struct flock question = {};
  question.l_type = F_WRLCK;
  question.l_whence = SEEK_SET;
  question.l_start = offset;
  question.l_len = length;
  int result;
  do {
    result = fcntl(descriptor, F_GETLK, &question);
  } while (result != 0 && errno == EINTR);
  return result == 0 && question.l_type != F_UNLCK;
}

bool poll_everywhere = false;

// A client cache of a shared file system may hold a whole small file as it stood at
// its last look-up by name and answer reads from that copy, locks or not (GlusterFS's
// quick-read). It compares the copy's modification time with the file's at every
// look-up, so the name is kept beside a descriptor of its folder and looked up again
// once a lock is held: what is read next was written before the lock was had.
struct KeptName {
  int descriptor;
  int folder;
  char name[NAME_MAX + 1];
};
constexpr std::size_t KEPT_NAMES = 16;
KeptName kept_names[KEPT_NAMES];
std::size_t kept_count = 0;

[[nodiscard]] KeptName* kept_name_of(int descriptor) {
  for (std::size_t i = 0; i < kept_count; ++i) {
    if (kept_names[i].descriptor == descriptor) return &kept_names[i];
  }
  return nullptr;
}

}  // namespace

void keep_name(int descriptor, int directory, const char* name) {
  if (descriptor < 0 || !on_shared_file_system(descriptor) || kept_name_of(descriptor) != nullptr ||
      kept_count == KEPT_NAMES || std::strlen(name) > NAME_MAX) {
    return;
  }
  const int folder = fcntl(directory, F_DUPFD_CLOEXEC, 0);
  if (folder < 0) return;
  KeptName& kept = kept_names[kept_count++];
  kept.descriptor = descriptor;
  kept.folder = folder;
  std::strcpy(kept.name, name);
}

void look_up_name_again(int descriptor) {
  const KeptName* kept = kept_name_of(descriptor);
  if (kept == nullptr) return;
  struct stat status;
  // Only the look-up counts; a name gone meanwhile (a rotation) leaves nothing to refresh.
  (void)fstatat(kept->folder, kept->name, &status, AT_SYMLINK_NOFOLLOW);
}

bool on_shared_file_system(int descriptor) { return known_kind(descriptor) != Kind::LOCAL; }

bool polls_for_locks(int descriptor) { return poll_everywhere || on_shared_file_system(descriptor); }

bool folder_on_shared_file_system(int directory) {
  return file_system_kind(directory) != Kind::LOCAL;
}

bool shared_without_locks(int descriptor) {
  return known_kind(descriptor) == Kind::SHARED_WITHOUT_LOCKS;
}

bool held_lock_works(int descriptor, std::uint64_t offset, std::uint64_t length) {
  const Kind kind = known_kind(descriptor);
  if (kind != Kind::SHARED) return kind != Kind::SHARED_WITHOUT_LOCKS;
  const bool working =
      lock_seen(descriptor, static_cast<off_t>(offset), static_cast<off_t>(length));
  if (descriptor < KNOWN_DESCRIPTORS) {
    kinds[descriptor] = working ? Kind::SHARED_LOCKING : Kind::SHARED_WITHOUT_LOCKS;
  }
  return working;
}

void forget_descriptor(int descriptor) {
  if (KeptName* kept = kept_name_of(descriptor)) {
    ::close(kept->folder);
    *kept = kept_names[--kept_count];
  }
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

void poll_for_locks_everywhere() { posix::poll_everywhere = true; }
