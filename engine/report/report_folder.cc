/*
 * Lists a folder through the platform layer and appends the visitor files found there to the
 * caller's list, archives in time order and the live file last. The listing hands each name to
 * take_name, which gathers them in one static ArchiveList; add_folder_files resets that list first
 * and then sorts it, so two calls must not overlap. The new paths are built past the entries
 * already held, and the count is raised once all of them fit, which is how a failure leaves the
 * earlier entries in place.
 */
#include "engine/report/report_folder.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/ascii.h"
#include "platform/platform.h"

namespace {

constexpr std::string_view LIVE_NAME = "quillant.DBF";
constexpr std::string_view ARCHIVE_PREFIX = "quillant-";
constexpr std::string_view ARCHIVE_SUFFIX = ".dbf";
constexpr std::size_t ARCHIVE_NAME_LENGTH = 28;  // quillant-YYYYMMDD-HHMMSS.DBF
// One place is kept for the live file, which leaves 255 for archives.
constexpr std::size_t MAX_ARCHIVES = MAX_REPORT_FILES - 1;
constexpr std::size_t NAME_SIZE = ARCHIVE_NAME_LENGTH + 1;

struct ArchiveList {
  // The extra slot takes a new name before the oldest is dropped.
  char names[MAX_ARCHIVES + 1][NAME_SIZE];
  std::size_t count;
  std::size_t left_out;
  bool live_seen;
};
ArchiveList archives;

[[nodiscard]] bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

// The length is tested first, so the fixed positions after it are in range. Index 17 is the dash
// between date and time: 9 characters of prefix and 8 of date come before it. The other stamp
// characters need only be digits.
[[nodiscard]] bool is_archive_name(std::string_view name) {
  if (name.size() != ARCHIVE_NAME_LENGTH ||
      !same_ignoring_case(name.substr(0, ARCHIVE_PREFIX.size()), ARCHIVE_PREFIX) ||
      !same_ignoring_case(name.substr(ARCHIVE_NAME_LENGTH - 4), ARCHIVE_SUFFIX) ||
      name[17] != '-') {
    return false;
  }
  for (std::size_t i = ARCHIVE_PREFIX.size(); i < ARCHIVE_NAME_LENGTH - 4; ++i) {
    if (i != 17 && (name[i] < '0' || name[i] > '9')) return false;
  }
  return true;
}

// Names compare by their stamp, which orders them in time.
[[nodiscard]] bool stamp_before(const char* a, const char* b) {
  // Compares the 15 characters of YYYYMMDD-HHMMSS and skips the prefix and the ending, whose case
  // may differ between files.
  return std::strncmp(a + ARCHIVE_PREFIX.size(), b + ARCHIVE_PREFIX.size(), 15) < 0;
}

// Keeps the newest MAX_ARCHIVES: past that, the oldest held one gives way.
bool take_name(void*, const char* name) {
  if (same_ignoring_case(name, LIVE_NAME)) archives.live_seen = true;
  if (!is_archive_name(name)) return false;
  ArchiveList& list = archives;
  // An accepted name is exactly 28 characters long, so this copy includes its terminator.
  std::memcpy(list.names[list.count], name, NAME_SIZE);
  ++list.count;
  if (list.count > MAX_ARCHIVES) {
    std::size_t oldest = 0;
    for (std::size_t i = 1; i < list.count; ++i) {
      if (stamp_before(list.names[i], list.names[oldest])) oldest = i;
    }
    std::memcpy(list.names[oldest], list.names[list.count - 1], NAME_SIZE);
    --list.count;
    ++list.left_out;
  }
  return false;
}

[[nodiscard]] bool join(char* out, const char* folder, std::string_view name) {
  const std::size_t length = std::strlen(folder);
  if (length + name.size() + 1 > FOLDER_PATH_SIZE) return false;
  std::memcpy(out, folder, length);
  std::memcpy(out + length, name.data(), name.size());
  out[length + name.size()] = '\0';
  return true;
}

}  // namespace

FolderResult add_folder_files(const char* folder, FolderFiles* files) {
  char with_separator[FOLDER_PATH_SIZE];
  const std::size_t length = std::strlen(folder);
  // Room for a separator and the terminator.
  if (length + 2 > FOLDER_PATH_SIZE) return FolderResult::UNREADABLE;
  std::memcpy(with_separator, folder, length + 1);
  // An empty folder gets no separator, since "/" would turn it into the root.
  if (length > 0 && folder[length - 1] != '/' && folder[length - 1] != '\\') {
    with_separator[length] = '/';
    with_separator[length + 1] = '\0';
  }
  folder = with_separator;
  archives.count = archives.left_out = 0;
  archives.live_seen = false;
  if (platform->list_folder(folder, take_name, nullptr) != FILE_OK) return FolderResult::UNREADABLE;
  const std::size_t found = archives.count + (archives.live_seen ? 1 : 0);
  // Tested before any path is written, so the indexes below stay inside the arrays. With 250 files
  // held, 6 more fit and a folder of 7 is refused. The count held must not exceed
  // MAX_REPORT_FILES, or the subtraction wraps.
  if (found > MAX_REPORT_FILES - files->count) return FolderResult::TOO_MANY_FILES;
  char* order[MAX_ARCHIVES];
  for (std::size_t i = 0; i < archives.count; ++i) order[i] = archives.names[i];
  std::sort(order, order + archives.count, stamp_before);
  const std::size_t held = files->count;
  std::size_t count = held;
  bool fitted = true;
  for (std::size_t i = 0; fitted && i < archives.count; ++i) {
    fitted = join(files->paths[count++], folder, order[i]);
  }
  // Just after a rotation there is no live file until the next visit: the
  // archives alone are the report. With neither, nothing was recorded yet.
  if (fitted && archives.live_seen) fitted = join(files->paths[count++], folder, LIVE_NAME);
  if (!fitted) return FolderResult::UNREADABLE;
  // These pointers lead into files itself, so a copied FolderFiles would still point at the paths
  // of the first.
  for (std::size_t i = held; i < count; ++i) files->path_list[i] = files->paths[i];
  files->count = count;
  files->archives_left_out += archives.left_out;
  return FolderResult::LISTED;
}

// Starts from an empty list, where 255 archives and the live file just fit, so a false result here
// means UNREADABLE.
bool find_folder_files(const char* folder, FolderFiles* files) {
  files->count = 0;
  files->archives_left_out = 0;
  return add_folder_files(folder, files) == FolderResult::LISTED;
}
