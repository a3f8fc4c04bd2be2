// Windows' security steps over this platform's users: the
// process user is the SID S-1-22-1-<uid>, identifiers and access lists keep
// their binary layout, and a created file's mode is read off its access list.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/posix/posix_internal.h"

namespace posix {
namespace {

// Identifiers and access lists are handled below as raw bytes at fixed offsets, so these sizes are
// layout rules: a change to one moves every field behind it.
constexpr std::uint8_t SID_REVISION = 1;
constexpr std::size_t SID_HEADER_SIZE = 8;  // revision, count, 6-byte authority
constexpr std::uint8_t SID_MAX_SUB_AUTHORITIES = 15;
constexpr std::size_t ACCESS_LIST_HEADER_SIZE = 8;
constexpr std::size_t ENTRY_HEADER_SIZE = 8;  // type, flags, size, mask
constexpr std::uint8_t ACCESS_ALLOWED_TYPE = 0;
// The list keeps its size in a 16-bit field, so 0xFFFF is the largest size put16 can store whole.
constexpr std::uint32_t ACCESS_LIST_SIZE_LIMIT = 0xFFFF;
constexpr TokenHandle PROCESS_TOKEN = 1;
constexpr std::uint32_t INVALID_HANDLE_ERROR = 6;

// Identifiers of this platform's users, as its file servers name them.
constexpr SidAuthority UNIX_USER_AUTHORITY = {{0, 0, 0, 0, 0, 22}};
constexpr std::uint32_t UNIX_USER_RID = 1;
// Room for two sub-authorities, UNIX_USER_RID and the uid: 8 + 2 * 4 = 16 bytes.
constexpr std::size_t USER_SID_SIZE = SID_HEADER_SIZE + 2 * 4;

// Sits at the start of the buffer get_token_user fills; sid points at the identifier directly
// behind it in that same buffer.
struct TokenUser {
  Sid* sid;
  std::uint32_t attributes;
};

// Low byte first, one byte at a time, so the target needs no alignment. Bits above the low 16 are
// dropped, which put32 relies on when it passes the whole value for its lower half.
void put16(unsigned char* at, std::uint32_t value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}
void put32(unsigned char* at, std::uint32_t value) {
  put16(at, value);
  put16(at + 2, value >> 16);
}
std::uint32_t get16(const unsigned char* at) {
  return at[0] | (static_cast<std::uint32_t>(at[1]) << 8);
}
std::uint32_t get32(const unsigned char* at) { return get16(at) | (get16(at + 2) << 16); }

std::size_t sid_size(std::uint8_t sub_authorities) {
  return SID_HEADER_SIZE + 4u * sub_authorities;
}

// The authority bytes are copied in the order given, while the sub-authorities are stored low byte
// first. The caller provides sid_size(count) bytes.
void build_sid(unsigned char* sid, const SidAuthority& authority, std::uint8_t count,
               const std::uint32_t* rids) {
  sid[0] = SID_REVISION;
  sid[1] = count;
  std::memcpy(sid + 2, authority.value, sizeof authority.value);
  for (std::uint8_t i = 0; i < count; ++i) put32(sid + SID_HEADER_SIZE + 4u * i, rids[i]);
}

void build_user_sid(unsigned char* sid) {
  // The effective user counts, the one whose rights apply to files: uid 1000 gives S-1-22-1-1000.
  const std::uint32_t rids[2] = {UNIX_USER_RID, static_cast<std::uint32_t>(geteuid())};
  build_sid(sid, UNIX_USER_AUTHORITY, 2, rids);
}

[[nodiscard]] bool valid_sid(const unsigned char* sid) {
  return sid != nullptr && sid[0] == SID_REVISION && sid[1] <= SID_MAX_SUB_AUTHORITIES;
}

// a comes out of a list entry and may be cut short, so a_room bounds what is read of it; b must be
// a complete identifier. With 12 bytes of room, an identifier claiming two sub-authorities needs
// 16 and does not match.
[[nodiscard]] bool same_sid(const unsigned char* a, std::size_t a_room, const unsigned char* b) {
  const std::size_t size = sid_size(b[1]);
  return a_room >= SID_HEADER_SIZE && a_room >= sid_size(a[1]) && size == sid_size(a[1]) &&
         std::memcmp(a, b, size) == 0;
}

// Bytes of the list taken by its header and entries.
[[nodiscard]] bool used_size(const unsigned char* list, std::size_t* used) {
  // The bound is the size the list states about itself, so the caller's block must really be that
  // large.
  const std::size_t capacity = get16(list + 2);
  std::size_t at = ACCESS_LIST_HEADER_SIZE;
  for (std::uint32_t i = 0, count = get16(list + 4); i < count; ++i) {
    if (at + ENTRY_HEADER_SIZE > capacity) return false;
    const std::size_t entry_size = get16(list + at + 2);
    // A size below the entry header would stall the walk, and would make the room creation_mode
    // computes for the identifier wrap around.
    if (entry_size < ENTRY_HEADER_SIZE || at + entry_size > capacity) return false;
    at += entry_size;
  }
  *used = at;
  return true;
}

// Read and write bits (r = 4, w = 2) that an access mask grants.
mode_t granted_bits(std::uint32_t mask) {
  if (mask & GENERIC_ALL_ACCESS) return 6;
  mode_t bits = 0;
  if (mask & READ_WRITE_ACCESS_BIT_READ) bits |= 4;
  if (mask & READ_WRITE_ACCESS_BIT_WRITE) bits |= 2;
  return bits;
}

}  // namespace

// Without a readable list the result is 0666 with explicit_mode false: the file is then created
// under the process umask and apply_mode leaves it alone.
CreationMode creation_mode(const SecurityAttributes* attributes) {
  const CreationMode process_default = {0666, false};
  if (attributes == nullptr || attributes->descriptor == nullptr) return process_default;
  const SecurityDescriptor& descriptor = *attributes->descriptor;
  if (!descriptor.access_list_present || descriptor.access_list == nullptr) {
    return process_default;
  }
  const auto* list = static_cast<const unsigned char*>(descriptor.access_list);
  std::size_t used;
  if (!used_size(list, &used)) return process_default;
  unsigned char user[USER_SID_SIZE], world[sid_size(1)];
  build_user_sid(user);
  const std::uint32_t world_rid = WORLD_RID;
  build_sid(world, WORLD_AUTHORITY, 1, &world_rid);
  // Grants add up over all matching entries, so their order does not matter. Read and write for
  // the user with read for World gives 6 and 4, hence (6 | 4) << 6 | 4 << 3 = 0640.
  mode_t user_bits = 0, world_bits = 0;
  // used_size has already checked each entry up to used, so every step moves forward and stays
  // inside the list.
  for (std::size_t at = ACCESS_LIST_HEADER_SIZE; at < used; at += get16(list + at + 2)) {
    const unsigned char* entry = list + at;
    // Entries of another type are passed over: they neither grant bits nor take them away.
    if (entry[0] != ACCESS_ALLOWED_TYPE) continue;
    const unsigned char* sid = entry + ENTRY_HEADER_SIZE;
    const std::size_t room = get16(entry + 2) - ENTRY_HEADER_SIZE;
    if (same_sid(sid, room, user)) user_bits |= granted_bits(get32(entry + 4));
    if (same_sid(sid, room, world)) world_bits |= granted_bits(get32(entry + 4));
  }
  // The owner belongs to World as well; the web server's shared group stands
  // for World; nothing stands for Dialup, and others get nothing.
  return {static_cast<mode_t>(((user_bits | world_bits) << 6) | (world_bits << 3)), true};
}

int open_process_token(TokenHandle* token) {
  *token = PROCESS_TOKEN;
  return FILE_OK;
}

// Can be called first with a null buffer to learn the size: that call fails with
// INSUFFICIENT_BUFFER_ERROR but sets needed. With a wrong token, needed is left untouched.
int get_token_user(TokenHandle token, void* buffer, std::uint32_t capacity, std::uint32_t* needed,
                   std::uint32_t* error) {
  if (token != PROCESS_TOKEN) {
    *error = INVALID_HANDLE_ERROR;
    return FILE_FAILED;
  }
  *needed = static_cast<std::uint32_t>(sizeof(TokenUser) + USER_SID_SIZE);
  if (buffer == nullptr || capacity < *needed) {
    *error = INSUFFICIENT_BUFFER_ERROR;
    return FILE_FAILED;
  }
  auto* bytes = static_cast<unsigned char*>(buffer);
  unsigned char* sid = bytes + sizeof(TokenUser);
  build_user_sid(sid);
  const TokenUser user = {sid, 0};
  // Copied bytewise, since the buffer may not be aligned for a TokenUser. The stored pointer leads
  // into this buffer, so the identifier lives only as long as the buffer does.
  std::memcpy(bytes, &user, sizeof user);
  *error = 0;
  return FILE_OK;
}

Sid* token_user_sid(const void* token_user) {
  TokenUser user;
  std::memcpy(&user, token_user, sizeof user);
  return user.sid;
}

// The caller owns the block and returns it through free_sid; when memory runs out, *sid is null.
int allocate_and_initialize_sid(const SidAuthority* authority, std::uint32_t rid, Sid** sid) {
  auto* bytes = static_cast<unsigned char*>(std::malloc(sid_size(1)));
  *sid = bytes;
  if (bytes == nullptr) return FILE_FAILED;
  build_sid(bytes, *authority, 1, &rid);
  return FILE_OK;
}

void free_sid(Sid* sid) { std::free(sid); }

// Zero stands for a null or malformed identifier, and copy_sid refuses its source on that value.
std::uint32_t get_length_sid(const Sid* sid) {
  const auto* bytes = static_cast<const unsigned char*>(sid);
  return valid_sid(bytes) ? static_cast<std::uint32_t>(sid_size(bytes[1])) : 0;
}

int copy_sid(std::uint32_t length, Sid* destination, const Sid* source) {
  const std::uint32_t size = get_length_sid(source);
  if (size == 0 || destination == nullptr || length < size) return FILE_FAILED;
  std::memcpy(destination, source, size);
  return FILE_OK;
}

int initialize_access_list(AccessList* list, std::uint32_t size, std::uint8_t revision) {
  if (list == nullptr || size < ACCESS_LIST_HEADER_SIZE || size > ACCESS_LIST_SIZE_LIMIT ||
      revision != ACCESS_LIST_REVISION) {
    return FILE_FAILED;
  }
  auto* bytes = static_cast<unsigned char*>(list);
  // Clearing the header also sets the entry count to zero; the bytes behind it stay as they are
  // until entries are added.
  std::memset(bytes, 0, ACCESS_LIST_HEADER_SIZE);
  bytes[0] = revision;
  put16(bytes + 2, size);
  return FILE_OK;
}

// Appends behind the last entry of a list that initialize_access_list has prepared. All checks
// come before the first write, so a refused call leaves the list unchanged.
int add_access_allowed(AccessList* list, std::uint8_t revision, std::uint32_t mask,
                       const Sid* sid) {
  auto* bytes = static_cast<unsigned char*>(list);
  const auto* identity = static_cast<const unsigned char*>(sid);
  std::size_t used;
  if (bytes == nullptr || bytes[0] != revision || revision != ACCESS_LIST_REVISION ||
      !valid_sid(identity) || !used_size(bytes, &used)) {
    return FILE_FAILED;
  }
  const std::size_t entry_size = ENTRY_HEADER_SIZE + sid_size(identity[1]);
  // A user entry takes 8 + 16 = 24 bytes and a World entry 8 + 12 = 20, so a list holding both
  // needs 8 + 24 + 20 = 52.
  if (used + entry_size > get16(bytes + 2)) return FILE_FAILED;  // no room left in the list
  unsigned char* entry = bytes + used;
  entry[0] = ACCESS_ALLOWED_TYPE;
  entry[1] = 0;
  put16(entry + 2, static_cast<std::uint32_t>(entry_size));
  put32(entry + 4, mask);
  std::memcpy(entry + ENTRY_HEADER_SIZE, identity, sid_size(identity[1]));
  put16(bytes + 4, get16(bytes + 4) + 1);
  return FILE_OK;
}

int initialize_descriptor(SecurityDescriptor* descriptor, std::uint32_t revision) {
  if (descriptor == nullptr || revision != DESCRIPTOR_REVISION) return FILE_FAILED;
  *descriptor = {revision, false, false, nullptr};
  return FILE_OK;
}

// Only the pointer is kept, so the list must outlive every creation that uses this descriptor. A
// list marked present but null makes creation_mode fall back to the process default.
int set_descriptor_access_list(SecurityDescriptor* descriptor, bool present, AccessList* list,
                               bool defaulted) {
  if (descriptor == nullptr || descriptor->revision != DESCRIPTOR_REVISION) return FILE_FAILED;
  descriptor->access_list_present = present;
  descriptor->access_list = present ? list : nullptr;
  descriptor->access_list_defaulted = defaulted;
  return FILE_OK;
}

void* allocate(std::size_t size) { return std::malloc(size); }

void release(void* block) { std::free(block); }

}  // namespace posix
