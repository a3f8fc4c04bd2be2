#include "programs/quillant-admin/backup_copy.h"

#include <cstdint>

#include "platform/platform.h"

namespace {

constexpr std::size_t COPY_BLOCK_SIZE = 1 << 20;
unsigned char copy_block[COPY_BLOCK_SIZE];

// The access list of a backup: the process user alone, with full control. It
// holds visitors' addresses, and nothing serves it to the web.
struct OwnerOnlySecurity {
  void* token_user = nullptr;
  AccessList* access_list = nullptr;
  SecurityDescriptor descriptor = {};
  SecurityAttributes attributes = {sizeof(SecurityAttributes), nullptr, false};
};

[[nodiscard]] bool build_owner_only(OwnerOnlySecurity* security) {
  TokenHandle token = 0;
  std::uint32_t needed = 0, error = 0;
  if (platform->open_process_token(&token) != FILE_OK) return false;
  if (platform->get_token_user(token, nullptr, 0, &needed, &error) == FILE_OK ||
      error != INSUFFICIENT_BUFFER_ERROR) {
    return false;
  }
  security->token_user = platform->allocate(needed);
  if (security->token_user == nullptr ||
      platform->get_token_user(token, security->token_user, needed, &needed, &error) != FILE_OK) {
    return false;
  }
  const Sid* user = platform->token_user_sid(security->token_user);
  const std::uint32_t size = platform->get_length_sid(user) + 40;
  security->access_list = platform->allocate(size);
  if (security->access_list == nullptr ||
      platform->initialize_access_list(security->access_list, size, ACCESS_LIST_REVISION) !=
          FILE_OK ||
      platform->add_access_allowed(security->access_list, ACCESS_LIST_REVISION, GENERIC_ALL_ACCESS,
                                   user) != FILE_OK ||
      platform->initialize_descriptor(&security->descriptor, DESCRIPTOR_REVISION) != FILE_OK ||
      platform->set_descriptor_access_list(&security->descriptor, true, security->access_list,
                                           false) != FILE_OK) {
    return false;
  }
  security->attributes.descriptor = &security->descriptor;
  return true;
}

void release_owner_only(OwnerOnlySecurity* security) {
  platform->release(security->token_user);
  platform->release(security->access_list);
  *security = {};
}

// Every byte of the file to its end as it stands now, then a flush.
[[nodiscard]] bool copy_bytes(const AdminFile& file, FileHandle copy) {
  std::uint64_t offset = 0;
  for (;;) {
    std::size_t got = 0;
    if (!read_admin_bytes(file, offset, copy_block, COPY_BLOCK_SIZE, &got)) return false;
    if (got > 0 && platform->write_at(copy, offset, copy_block, got) != FILE_OK) return false;
    offset += got;
    if (got < COPY_BLOCK_SIZE) break;
  }
  return platform->flush_file(copy) == FILE_OK;
}

}  // namespace

BackupResult write_backup(const AdminFile& file, const std::string& backup_path) {
  OwnerOnlySecurity security;
  if (!build_owner_only(&security)) {
    // No backup at all would be worse than one with the system's default access.
    release_owner_only(&security);
  }
  FileHandle copy = INVALID_FILE;
  bool found_existing = false;
  const int created = platform->create_new(backup_path.c_str(), OpenMode::RECORDS,
                                           &security.attributes, &copy, &found_existing);
  release_owner_only(&security);
  if (created != FILE_OK) {
    report_failure(backup_path, "cannot be created; nothing changed");
    return BackupResult::FAILED;
  }
  if (found_existing) {
    // An earlier backup is never overwritten: it may be the only good copy.
    (void)platform->close_file(copy);
    report_failure(backup_path,
                   "already exists; move it away or give --no-backup; nothing changed");
    return BackupResult::ALREADY_EXISTS;
  }
  // Closing an unpublished copy removes it, so a failed copy leaves nothing behind.
  if (!copy_bytes(file, copy) || platform->publish_created(copy) != FILE_OK) {
    (void)platform->close_file(copy);
    report_failure(backup_path, "the copy failed (disk full?); nothing changed");
    return BackupResult::FAILED;
  }
  (void)platform->close_file(copy);
  return BackupResult::MADE;
}
