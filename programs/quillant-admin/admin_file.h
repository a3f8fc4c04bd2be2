// The visitor file as the tool opens it: exactly the path given, a regular file
// only, through the platform table so that locks are the ones the programs take;
// read-only (and without locks) when the file may be read but not written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

// Exit statuses of the tool.
constexpr int EXIT_SOUND = 0;     // all well
constexpr int EXIT_PROBLEMS = 1;  // problems found, or a refusal
constexpr int EXIT_UNUSABLE = 2;  // bad usage, or a file that cannot be used

// Every failure the tool reports is one line: "quillant-admin: FILE: reason".
void report_failure(const std::string& file, const std::string& reason);

enum class FileAccess { READ, WRITE };

struct AdminFile {
  std::string path;
  FileHandle handle = NO_FILE;
  bool read_only = false;  // no lock can be taken through it
  std::uint64_t size = 0;
};

// The C library's reason for errno `error`, as "no such file or directory".
[[nodiscard]] std::string system_reason(int error);

// Names as the programs match them: ASCII letters in either case.
[[nodiscard]] bool same_name_ignoring_case(std::string_view a, std::string_view b);

// Why a path that is not a regular file is refused ("is a directory, not a regular
// file"); nullptr for a regular file or one that could not be looked at.
[[nodiscard]] const char* refusal_of_kind(FileKind kind);

// Opens path and learns its size; on failure reports why and returns false. Either
// way, where the folder holds other spellings of the name it says so once on
// standard error, naming the one the programs use.
[[nodiscard]] bool open_admin_file(const std::string& path, FileAccess access, AdminFile* file);
void close_admin_file(AdminFile* file);
// Reads up to size bytes at offset; *got < size only at the end of the file.
[[nodiscard]] bool read_admin_bytes(const AdminFile& file, std::uint64_t offset, void* bytes,
                                    std::size_t size, std::size_t* got);
[[nodiscard]] bool refresh_admin_size(AdminFile* file);

// The header lock every append takes (bytes 0..31), waited for as the programs
// wait. A file opened read-only has no lock to take: both answer true.
[[nodiscard]] bool lock_admin_header(const AdminFile& file);
[[nodiscard]] bool unlock_admin_header(const AdminFile& file);
// The same for any range: a record's lock is its first byte, as the programs take it.
[[nodiscard]] bool lock_admin_range(const AdminFile& file, std::uint64_t offset,
                                    std::uint64_t length);
[[nodiscard]] bool unlock_admin_range(const AdminFile& file, std::uint64_t offset,
                                      std::uint64_t length);
