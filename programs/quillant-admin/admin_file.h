// The visitor file as the tool opens it: through the platform table, so locks
// are the ones the programs take, or for reading only through the C library
// when the file may be read but not written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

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
  FileHandle handle = NO_FILE;  // open through the platform table
  std::FILE* stream = nullptr;  // read-only, when the table could not open it
  std::uint64_t size = 0;
};

// Opens path and learns its size; on failure reports why and returns false.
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
