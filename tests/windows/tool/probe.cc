// A second Windows process for the wine tests.
//
// quillant_probe lock FILE OFFSET LENGTH
//   Opens FILE as the programs do, locks LENGTH bytes at OFFSET, writes
//   "locked" and holds the lock until its standard input ends.
// quillant_probe descriptor
//   Runs the engine's access-list set-up as a request does before it creates
//   a file, and writes what the creation would be handed: "inherit 0|1", then
//   one line per entry of the descriptor's access list, "allow SID MASK" (the
//   mask in hexadecimal), and "user SID" for the process user.
#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/storage/database.h"

namespace {

int fail(const char* what) {
  std::printf("failed %s %lu\n", what, GetLastError());
  return 1;
}

void print_sid(PSID sid) {
  char* text = nullptr;
  if (ConvertSidToStringSidA(sid, &text)) {
    std::printf("%s", text);
    LocalFree(text);
  } else {
    std::printf("?");
  }
}

int hold_lock(const char* path, unsigned long long offset, unsigned long long length) {
  const HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_RANDOM_ACCESS | FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail("open");
  if (!LockFile(file, static_cast<DWORD>(offset), static_cast<DWORD>(offset >> 32),
                static_cast<DWORD>(length), static_cast<DWORD>(length >> 32))) {
    return fail("lock");
  }
  std::printf("locked\n");
  std::fflush(stdout);
  char rest[64];
  DWORD got = 0;
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  while (ReadFile(input, rest, sizeof rest, &got, nullptr) && got > 0) {
  }
  CloseHandle(file);
  return 0;
}

int show_descriptor() {
  reset_storage_state();
  SecurityFailures failures;
  if (prepare_file_security(&failures) != FILE_OK) {
    std::printf("failed set-up %s\n", failures.messages[failures.count - 1]);
    return 1;
  }
  std::printf("inherit %d\n", file_security_attributes.inherit_handle ? 1 : 0);
  PSECURITY_DESCRIPTOR descriptor = file_security_attributes.descriptor->native;
  if (!IsValidSecurityDescriptor(descriptor)) return fail("descriptor");
  BOOL present = FALSE, defaulted = FALSE;
  PACL list = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted) || !present ||
      list == nullptr) {
    return fail("list");
  }
  for (DWORD i = 0; i < list->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    if (!GetAce(list, i, reinterpret_cast<void**>(&header))) return fail("entry");
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      std::printf("other %u\n", header->AceType);
      continue;
    }
    auto* entry = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
    std::printf("allow ");
    print_sid(&entry->SidStart);
    std::printf(" %08lX\n", entry->Mask);
  }
  HANDLE token = nullptr;
  alignas(8) unsigned char user[256];
  DWORD length = 0;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) ||
      !GetTokenInformation(token, TokenUser, user, sizeof user, &length)) {
    return fail("token");
  }
  std::printf("user ");
  print_sid(reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
  std::printf("\n");
  release_file_security();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "lock") == 0) {
    return hold_lock(argv[2], std::strtoull(argv[3], nullptr, 10),
                     std::strtoull(argv[4], nullptr, 10));
  }
  if (argc == 2 && std::strcmp(argv[1], "descriptor") == 0) return show_descriptor();
  std::printf("usage: quillant_probe lock FILE OFFSET LENGTH | descriptor\n");
  return 2;
}
