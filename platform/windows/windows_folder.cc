// Listing a folder's names.
#include <cstring>

#include "platform/windows/windows_internal.h"

namespace windows {

// Passes each name in a folder to the visitor, leaving out the two dot entries, until the visitor
// returns true or the search ends.
int list_folder(const char* folder, FolderEntryVisitor* visit, void* context) {
  char pattern[MAX_PATH];
  const std::size_t length = std::strlen(folder);
  // Room for a separator, the star and the terminator: a 7-character folder needs up to 10 bytes.
  if (length + 3 > sizeof pattern) return FILE_FAILED;
  std::memcpy(pattern, folder, length);
  std::size_t at = length;
  if (at > 0 && !is_path_separator(pattern[at - 1])) pattern[at++] = '\\';
  pattern[at++] = '*';
  pattern[at] = '\0';
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA(pattern, &found);
  // Only an empty drive root has no entry at all, not even ".".
  if (search == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_FILE_NOT_FOUND ? FILE_OK : FILE_FAILED;
  }
  do {
    if (std::strcmp(found.cFileName, ".") == 0 || std::strcmp(found.cFileName, "..") == 0) {
      continue;
    }
    // The next find overwrites this name, so a visitor that keeps it must copy it.
    if (visit(context, found.cFileName)) break;
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return FILE_OK;
}

}  // namespace windows
