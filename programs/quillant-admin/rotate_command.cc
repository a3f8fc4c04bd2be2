// rotate FOLDER: the live visitor file moves aside as quillant-YYYYMMDD-HHMMSS.DBF,
// so the next visit starts a new one. A request that opened the old file just
// before keeps its handle and lands in the archive: nothing is lost.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/platform.h"
#include "programs/quillant-admin/admin_commands.h"
#include "programs/quillant-admin/admin_file.h"

namespace {

constexpr const char* LIVE_NAME = "quillant.DBF";

// The entry the programs use: the first in byte order that equals the name ignoring case.
[[nodiscard]] bool find_live_file(const std::filesystem::path& folder, std::string* name,
                                  std::error_code& error) {
  bool found = false;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string candidate = entry.path().filename().string();
    if (same_name_ignoring_case(candidate, LIVE_NAME) && (!found || candidate < *name)) {
      *name = candidate;
      found = true;
    }
  }
  return found && !error;
}

std::string archive_name() {
  const ClockReading now = platform->read_clock();
  char name[40];
  std::snprintf(name, sizeof name, "quillant-%04d%02d%02d-%02d%02d%02d.DBF", now.year, now.month,
                now.day, now.hour, now.minute, now.second);
  return name;
}

}  // namespace

int run_rotate(const std::string& folder_text) {
  const std::filesystem::path folder(folder_text);
  std::string live;
  std::error_code error;
  if (!find_live_file(folder, &live, error)) {
    report_failure(folder_text, error
                                    ? "cannot be read: " + error.message()
                                    : std::string("no visitor file (") + LIVE_NAME + ") to rotate");
    return EXIT_UNUSABLE;
  }
  const std::string live_path = (folder / live).string();
  FileHandle probe = INVALID_FILE;
  FileKind kind = FileKind::NONE;
  if (platform->open_regular(live_path.c_str(), false, &probe, &kind) == FILE_OK) {
    (void)platform->close_file(probe);
  } else if (const char* refusal = refusal_of_kind(kind)) {
    report_failure(live_path, refusal);
    return EXIT_UNUSABLE;
  }
  const std::filesystem::path archive = folder / archive_name();
  // Staging the archive's name takes the directory lock that file creation
  // takes, and finds the name taken (in any letter case) if it is; the staged
  // file itself is dropped once the move is done.
  const SecurityAttributes attributes = {sizeof(SecurityAttributes), nullptr, false};
  FileHandle staged = INVALID_FILE;
  bool taken = false;
  if (platform->create_new(archive.string().c_str(), OpenMode::RECORDS, &attributes, &staged,
                           &taken) != FILE_OK) {
    report_failure(folder_text, "the folder cannot be locked or written");
    return EXIT_UNUSABLE;
  }
  if (taken) {
    (void)platform->close_file(staged);
    report_failure(archive.string(), "already exists; the visitor file stays in place");
    return EXIT_PROBLEMS;
  }
  std::filesystem::rename(folder / live, archive, error);
  (void)platform->close_file(staged);
  if (error) {
    report_failure(live_path, "cannot be moved: " + error.message());
    return EXIT_UNUSABLE;
  }
  std::printf("%s\n", archive.string().c_str());
  return EXIT_SOUND;
}
