// The access list a created file gets: the process user with full control,
// World and Dialup with read and write.
#include <iterator>

#include "engine/storage/database.h"
#include "engine/storage/storage_internal.h"

namespace {

// Room for the list's own header and the fixed part of its three entries, on top of the
// identifiers. With identifiers of 28, 12 and 12 bytes the list gets 92 bytes.
constexpr std::uint32_t ACCESS_LIST_SLACK = 40;

// The buffers of one set-up. A set-up builds into its own set and installs it
// only when complete, so a failed one leaves the attributes as they were.
struct SecurityBuffers {
  // The whole block that get_token_user fills. The user's identifier is reached through
  // token_user_sid and has no buffer of its own.
  void* token_user;
  Sid* world;
  Sid* dialup;
  AccessList* access_list;
};

SecurityBuffers installed_buffers;  // what file_security_attributes point into
SecurityDescriptor installed_descriptor;
SecurityBuffers loose_buffers;  // get_user_sid or make_group_sids called alone
// Set only while prepare_file_security runs its build. It steers get_user_sid and make_group_sids
// into that build's buffers; when null they use loose_buffers.
SecurityBuffers* building = nullptr;

SecurityBuffers& current_buffers() { return building != nullptr ? *building : loose_buffers; }

// Clearing the pointers at the end makes a second call harmless, as it then finds only null ones.
void free_buffers(SecurityBuffers& buffers) {
  platform->release(buffers.token_user);
  platform->release(buffers.world);
  platform->release(buffers.dialup);
  platform->release(buffers.access_list);
  buffers = {};
}

// Once the message array is full further messages are dropped, but the step still reports failure.
[[nodiscard]] int fail_step(SecurityFailures* failures, const char* message) {
  if (failures->count < std::size(failures->messages)) failures->messages[failures->count++] = message;
  return FILE_FAILED;
}

// A private copy of a well-known group's identifier.
[[nodiscard]] int copy_group_sid(SecurityFailures* failures, const SidAuthority& authority, std::uint32_t rid,
                                 Sid** copy, const char* allocate_message,
                                 const char* memory_message, const char* copy_message) {
  // The platform's identifier is given back with free_sid on every path once it is made, while the
  // copy comes from allocate and is freed with release like the other buffers.
  Sid* made = nullptr;
  if (platform->allocate_and_initialize_sid(&authority, rid, &made) != FILE_OK) {
    return fail_step(failures, allocate_message);
  }
  const std::uint32_t length = platform->get_length_sid(made);
  *copy = platform->allocate(length);
  if (*copy == nullptr) {
    platform->free_sid(made);
    return fail_step(failures, memory_message);
  }
  // A failed copy leaves its memory in *copy. It still belongs to the buffer set and goes when
  // that set is freed or rebuilt.
  if (platform->copy_sid(length, *copy, made) != FILE_OK) {
    platform->free_sid(made);
    return fail_step(failures, copy_message);
  }
  platform->free_sid(made);
  return FILE_OK;
}

// Needs building to point at the same buffers, because the two calls below store their results
// through current_buffers. The identifiers must come first: their lengths give the size of the
// list, and the list must be filled before the descriptor takes it.
[[nodiscard]] int build_security(SecurityFailures* failures, SecurityBuffers& buffers,
                                 SecurityDescriptor* descriptor) {
  if (get_user_sid(failures) != FILE_OK || make_group_sids(failures) != FILE_OK) return FILE_FAILED;
  const Sid* user = platform->token_user_sid(buffers.token_user);
  const std::uint32_t size = platform->get_length_sid(user) +
                             platform->get_length_sid(buffers.world) +
                             platform->get_length_sid(buffers.dialup) + ACCESS_LIST_SLACK;
  buffers.access_list = platform->allocate(size);
  if (buffers.access_list == nullptr) return fail_step(failures, "Access Control List Memory Failed");
  if (platform->initialize_access_list(buffers.access_list, size, ACCESS_LIST_REVISION) !=
      FILE_OK) {
    return fail_step(failures, "Init Access Control List Failed");
  }
  // A missing entry only narrows the list; the file is still made.
  if (platform->add_access_allowed(buffers.access_list, ACCESS_LIST_REVISION, GENERIC_ALL_ACCESS,
                                   user) != FILE_OK) {
    (void)fail_step(failures, "Add User Access Allowed ACL Failed");
  }
  if (platform->add_access_allowed(buffers.access_list, ACCESS_LIST_REVISION,
                                   GENERIC_READ_WRITE_ACCESS, buffers.world) != FILE_OK) {
    (void)fail_step(failures, "Add World Access Allowed ACL Failed");
  }
  if (platform->add_access_allowed(buffers.access_list, ACCESS_LIST_REVISION,
                                   GENERIC_READ_WRITE_ACCESS, buffers.dialup) != FILE_OK) {
    (void)fail_step(failures, "Add Dialup Access Allowed ACL Failed");
  }
  // From here on failures end the set-up again, since without a descriptor the list cannot be
  // applied. The descriptor refers to the list in buffers, so the two must be kept and replaced
  // together.
  if (platform->initialize_descriptor(descriptor, DESCRIPTOR_REVISION) != FILE_OK) {
    return fail_step(failures, "Init Security Descriptor Failed");
  }
  if (platform->set_descriptor_access_list(descriptor, true, buffers.access_list, false) !=
      FILE_OK) {
    return fail_step(failures, "Set Security Descriptor Failed");
  }
  return FILE_OK;
}

}  // namespace

// Asks for the token's user twice, first for the size and then for the data, and leaves the block
// in the current buffers.
int get_user_sid(SecurityFailures* failures) {
  SecurityBuffers& buffers = current_buffers();
  TokenHandle token = 0;
  if (platform->open_process_token(&token) != FILE_OK) {
    return fail_step(failures, "No Open Process Token");
  }
  std::uint32_t needed = 0, error = 0;
  // With no buffer given, the expected answer is a failure with INSUFFICIENT_BUFFER_ERROR, which
  // puts the size into needed. Success or another error gives no usable size.
  if (platform->get_token_user(token, nullptr, 0, &needed, &error) == FILE_OK ||
      error != INSUFFICIENT_BUFFER_ERROR) {
    return fail_step(failures, "Get Token Info Size Failed");
  }
  // A block from an earlier call is released before its pointer is overwritten, so repeated calls
  // do not pile up memory.
  platform->release(buffers.token_user);
  buffers.token_user = platform->allocate(needed);
  if (buffers.token_user == nullptr) return fail_step(failures, "Get Token Memory Failed");
  if (platform->get_token_user(token, buffers.token_user, needed, &needed, &error) != FILE_OK) {
    return fail_step(failures, "Get Token Information Failed");
  }
  return FILE_OK;
}

int make_group_sids(SecurityFailures* failures) {
  SecurityBuffers& buffers = current_buffers();
  platform->release(buffers.world);
  platform->release(buffers.dialup);
  // Cleared at once because copy_group_sid can fail before it stores a new pointer; free_buffers
  // would then release the old memory a second time.
  buffers.world = buffers.dialup = nullptr;
  if (copy_group_sid(failures, WORLD_AUTHORITY, WORLD_RID, &buffers.world,
                     "Allocate-init SecurityWorld ID Failed", "SecurityWorld ID Memory Failed",
                     "Copy SecurityWorld ID Failed") != FILE_OK) {
    return FILE_FAILED;
  }
  return copy_group_sid(failures, NT_AUTHORITY, DIALUP_RID, &buffers.dialup,
                        "Allocate-init SecurityDialup ID Failed", "SecurityDialup ID Memory Failed",
                        "Copy SecurityDialup ID Failed");
}

// Builds into local buffers and swaps them in only after success. FILE_OK can still come with
// messages in failures, since an access entry that could not be added does not end the build.
int prepare_file_security(SecurityFailures* failures) {
  SecurityBuffers buffers = {};
  SecurityDescriptor descriptor = {};
  SecurityBuffers* outer = building;
  building = &buffers;
  const int result = build_security(failures, buffers, &descriptor);
  // Restored before the result is looked at, so building does not keep pointing at a local on
  // either path.
  building = outer;
  if (result != FILE_OK) {
    free_buffers(buffers);
    return FILE_FAILED;
  }
  // The old set is freed only now that its replacement is complete. Copying the struct hands the
  // pointers over to installed_buffers, so the local set must not be freed after this.
  free_buffers(installed_buffers);
  installed_buffers = buffers;
  installed_descriptor = descriptor;
  // Points at the static descriptor, not the local one, which is gone when this function returns.
  file_security_attributes = {sizeof(SecurityAttributes), &installed_descriptor, true};
  return FILE_OK;
}

// Frees both the installed set and whatever direct calls left in loose_buffers. It can run when
// nothing was prepared, as at the end of a request that created no file.
void release_file_security() {
  free_buffers(installed_buffers);
  free_buffers(loose_buffers);
  // The descriptor refers to the list just freed, so the attributes must let go of it. A
  // descriptor set from elsewhere is left in place.
  if (file_security_attributes.descriptor == &installed_descriptor) {
    file_security_attributes.descriptor = nullptr;
  }
}
