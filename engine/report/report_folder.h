// The visitor files of the program's folder: the archives that rotation left
// (quillant-YYYYMMDD-HHMMSS.DBF, in time order) and then the live quillant.DBF,
// named ignoring case; none at all when nothing was recorded yet.
#pragma once

#include <cstddef>

#include "engine/report/report.h"

constexpr std::size_t FOLDER_PATH_SIZE = 256;

struct FolderFiles {
  char paths[MAX_REPORT_FILES][FOLDER_PATH_SIZE];
  const char* path_list[MAX_REPORT_FILES];
  std::size_t count;
  std::size_t archives_left_out;  // the oldest, when there are more than fit
};

// Fills files from the folder's listing (its path with or without the last
// separator); false when the folder cannot be listed or its path is too long.
[[nodiscard]] bool find_folder_files(const char* folder, FolderFiles* files);

enum class FolderResult { LISTED, UNREADABLE, TOO_MANY_FILES };

// The folder's files after those files holds already (several hosts' folders
// read as one report). UNREADABLE: it cannot be listed or its path is too long;
// TOO_MANY_FILES: they would pass MAX_REPORT_FILES. Either way files keeps the
// ones it held.
[[nodiscard]] FolderResult add_folder_files(const char* folder, FolderFiles* files);
