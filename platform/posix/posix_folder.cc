// Listing a folder's names.
#include <dirent.h>

#include <cstring>

#include "platform/posix/posix_internal.h"

namespace posix {

int list_folder(const char* folder, FolderEntryVisitor* visit, void* context) {
  DIR* listing = opendir(folder[0] == '\0' ? "." : folder);
  if (listing == nullptr) return FILE_FAILED;
  while (const dirent* entry = readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    // The name may be overwritten by the next readdir, so a visitor that keeps it must copy it.
    // Stopping early still closes the listing and answers FILE_OK.
    if (visit(context, entry->d_name)) break;
  }
  closedir(listing);
  return FILE_OK;
}

}  // namespace posix
