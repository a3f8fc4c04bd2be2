// Program and file paths as the system writes them: Windows puts a drive
// ("C:") first and separates with "\\" (or "/"); POSIX has no drive and
// separates with "/".
#pragma once

#include <cstddef>

#ifdef _WIN32
// The system matches names ignoring case: one spelling of a name per folder.
constexpr bool SYSTEM_NAMES_IGNORE_CASE = true;
constexpr char PATH_SEPARATOR = '\\';
[[nodiscard]] constexpr bool is_path_separator(char c) { return c == '\\' || c == '/'; }
[[nodiscard]] constexpr std::size_t drive_length(const char* path) {
  return path[0] != '\0' && path[1] == ':' ? 2 : 0;
}
// A drive and a separator ("C:\\data"), or a share ("\\\\host\\data").
[[nodiscard]] constexpr bool is_absolute_path(const char* path) {
  return drive_length(path) == 2 ? is_path_separator(path[2])
                                 : is_path_separator(path[0]) && is_path_separator(path[1]);
}
#else
constexpr bool SYSTEM_NAMES_IGNORE_CASE = false;
constexpr char PATH_SEPARATOR = '/';
[[nodiscard]] constexpr bool is_path_separator(char c) { return c == '/'; }
[[nodiscard]] constexpr std::size_t drive_length(const char*) { return 0; }
[[nodiscard]] constexpr bool is_absolute_path(const char* path) { return path[0] == '/'; }
#endif

// A path's pieces, each into a buffer of its own size: the drive, the
// directory with its last separator, the base name up to the last ".", and the
// extension from that "." on. False when a piece does not fit its buffer.
struct PathPieces {
  char* drive;
  std::size_t drive_size;
  char* directory;
  std::size_t directory_size;
  char* base_name;
  std::size_t base_name_size;
  char* extension;
  std::size_t extension_size;
};
[[nodiscard]] bool split_path(const char* path, const PathPieces& pieces);

// Joins the pieces, with the separator after a directory that lacks one.
// False when the result does not fit in size bytes.
[[nodiscard]] bool compose_path(char* out, std::size_t size, const char* drive,
                                const char* directory, const char* base_name,
                                const char* extension);
