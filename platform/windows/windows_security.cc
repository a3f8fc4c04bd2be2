// The security steps on the system's own functions. One substitution: the
// World identifier is asked for, and BUILTIN\Users (S-1-5-32-545) is made. A
// visitor file that World may read and write would let every account,
// anonymous ones included, read visitors' addresses and alter records; the
// accounts a web server runs requests under belong to Users.
#include <cstdlib>
#include <cstring>

#include "platform/windows/windows_internal.h"

namespace windows {
namespace {

// Supplies the steps by which a caller finds the process's user and builds the access rules for
// new files. The token leads to a user record holding the user's SID; SIDs then go into an access
// list, and the list into a descriptor. Order matters: a list is initialized before entries are
// added, and a descriptor before its list is set. The descriptor keeps the system's form in native
// and mirrors its state in plain fields.
[[nodiscard]] bool is_world(const SidAuthority& authority, std::uint32_t rid) {
  return std::memcmp(authority.value, WORLD_AUTHORITY.value, sizeof authority.value) == 0 &&
         rid == WORLD_RID;
}

}  // namespace

int open_process_token(TokenHandle* token) {
  // One token serves every set-up of the request; it goes with the process.
  static HANDLE process_token = nullptr;
  if (process_token == nullptr &&
      !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &process_token)) {
    // Leaves the cached handle null, so a later call tries again.
    process_token = nullptr;
    return FILE_FAILED;
  }
  *token = reinterpret_cast<TokenHandle>(process_token);
  return FILE_OK;
}

int get_token_user(TokenHandle token, void* buffer, std::uint32_t capacity, std::uint32_t* needed,
                   std::uint32_t* error) {
  DWORD length = 0;
  // The SID follows the TOKEN_USER record in the same buffer, so the size varies; when the buffer
  // is too small, needed tells the caller what to allocate.
  if (!GetTokenInformation(reinterpret_cast<HANDLE>(token), TokenUser, buffer, capacity, &length)) {
    *error = GetLastError();
    *needed = length;
    return FILE_FAILED;
  }
  *error = 0;
  *needed = length;
  return FILE_OK;
}

Sid* token_user_sid(const void* token_user) {
  // Points into the caller's buffer, which must outlive the SID's use.
  return static_cast<const TOKEN_USER*>(token_user)->User.Sid;
}

int allocate_and_initialize_sid(const SidAuthority* authority, std::uint32_t rid, Sid** sid) {
  PSID made = nullptr;
  BOOL allocated;
  if (is_world(*authority, rid)) {
    SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
    // Two sub-authorities make this SID 16 bytes where World's has 12, so callers must size lists
    // and copies with get_length_sid on the result.
    allocated = AllocateAndInitializeSid(&nt_authority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                         DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0, 0, 0, &made);
  } else {
    SID_IDENTIFIER_AUTHORITY native;
    std::memcpy(native.Value, authority->value, sizeof native.Value);
    allocated = AllocateAndInitializeSid(&native, 1, rid, 0, 0, 0, 0, 0, 0, 0, &made);
  }
  *sid = allocated ? made : nullptr;
  return allocated ? FILE_OK : FILE_FAILED;
}

void free_sid(Sid* sid) {
  if (sid != nullptr) FreeSid(sid);
}

std::uint32_t get_length_sid(const Sid* sid) {
  PSID native = const_cast<Sid*>(sid);
  // GetLengthSid is only defined for a valid SID, so null or invalid input gives 0.
  return sid != nullptr && IsValidSid(native) ? GetLengthSid(native) : 0;
}

int copy_sid(std::uint32_t length, Sid* destination, const Sid* source) {
  if (destination == nullptr || source == nullptr) return FILE_FAILED;
  return CopySid(length, destination, const_cast<Sid*>(source)) ? FILE_OK : FILE_FAILED;
}

int initialize_access_list(AccessList* list, std::uint32_t size, std::uint8_t revision) {
  if (list == nullptr) return FILE_FAILED;
  // The size is fixed here and must cover the header and all later entries: 8 bytes plus 24 for
  // one entry with a 16-byte SID.
  return InitializeAcl(static_cast<PACL>(list), size, revision) ? FILE_OK : FILE_FAILED;
}

int add_access_allowed(AccessList* list, std::uint8_t revision, std::uint32_t mask,
                       const Sid* sid) {
  if (list == nullptr || sid == nullptr) return FILE_FAILED;
  // Fails when the entry does not fit in the space left in the list.
  return AddAccessAllowedAce(static_cast<PACL>(list), revision, mask, const_cast<Sid*>(sid))
             ? FILE_OK
             : FILE_FAILED;
}

int initialize_descriptor(SecurityDescriptor* descriptor, std::uint32_t revision) {
  // The native part goes first, so the mirrored fields change only once Windows has accepted the
  // descriptor.
  if (descriptor == nullptr || !InitializeSecurityDescriptor(descriptor->native, revision)) {
    return FILE_FAILED;
  }
  descriptor->revision = revision;
  descriptor->access_list_present = false;
  descriptor->access_list_defaulted = false;
  descriptor->access_list = nullptr;
  return FILE_OK;
}

int set_descriptor_access_list(SecurityDescriptor* descriptor, bool present, AccessList* list,
                               bool defaulted) {
  if (descriptor == nullptr ||
      !SetSecurityDescriptorDacl(descriptor->native, present ? TRUE : FALSE,
                                 present ? static_cast<PACL>(list) : nullptr,
                                 defaulted ? TRUE : FALSE)) {
    return FILE_FAILED;
  }
  descriptor->access_list_present = present;
  descriptor->access_list = present ? list : nullptr;
  descriptor->access_list_defaulted = defaulted;
  return FILE_OK;
}

// Contents start uninitialized, null means no memory, and blocks go back through release.
void* allocate(std::size_t size) { return std::malloc(size); }

void release(void* block) { std::free(block); }

}  // namespace windows
