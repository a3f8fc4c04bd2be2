/*
 * Splits a path into drive, directory, base name and extension, and joins such pieces into a path
 * again. Both directions work on text alone, in buffers the caller owns, and answer false rather
 * than cut a piece short. The directory keeps its last separator and the extension its dot, so
 * joining the pieces of a split gives back the same path.
 */
#include "platform/paths.h"

#include <cstring>

namespace {

[[nodiscard]] bool copy_piece(char* out, std::size_t size, const char* start, std::size_t length) {
  if (length >= size) return false;
  std::memcpy(out, start, length);
  out[length] = '\0';
  return true;
}

}  // namespace

bool split_path(const char* path, const PathPieces& pieces) {
  const std::size_t drive_end = drive_length(path);
  const char* name = path + drive_end;
  for (const char* at = name; *at != '\0'; ++at) {
    if (is_path_separator(*at)) name = at + 1;
  }
  // Searched from the name on, so a dot in a folder's name starts no extension: "a.d/page" has
  // none, while ".profile" is all extension with an empty base name.
  const char* dot = std::strrchr(name, '.');
  const char* name_end = dot ? dot : name + std::strlen(name);
  return copy_piece(pieces.drive, pieces.drive_size, path, drive_end) &&
         copy_piece(pieces.directory, pieces.directory_size, path + drive_end,
                    static_cast<std::size_t>(name - (path + drive_end))) &&
         copy_piece(pieces.base_name, pieces.base_name_size, name,
                    static_cast<std::size_t>(name_end - name)) &&
         copy_piece(pieces.extension, pieces.extension_size, name_end, std::strlen(name_end));
}

bool compose_path(char* out, std::size_t size, const char* drive, const char* directory,
                  const char* base_name, const char* extension) {
  const std::size_t directory_length = std::strlen(directory);
  // An empty directory gets no separator, which would turn a relative path into one from the root.
  const bool needs_separator =
      directory_length > 0 && !is_path_separator(directory[directory_length - 1]);
  const std::size_t length = std::strlen(drive) + directory_length + (needs_separator ? 1 : 0) +
                             std::strlen(base_name) + std::strlen(extension);
  // "/srv", "page" and ".cgi" make 13 characters with the added separator, so size must be at
  // least 14.
  if (length >= size) return false;
  out[0] = '\0';
  std::strcat(out, drive);
  std::strcat(out, directory);
  const char separator[] = {PATH_SEPARATOR, '\0'};
  if (needs_separator) std::strcat(out, separator);
  std::strcat(out, base_name);
  std::strcat(out, extension);
  return true;
}
