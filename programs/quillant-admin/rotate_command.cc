// rotate FOLDER: the live visitor file moves aside as quillant-YYYYMMDD-HHMMSS.DBF
// (when this second's name is taken, the next second's), so the next visit starts a
// new one. A request that opened the old file just before keeps its handle and
// lands in the archive: nothing is lost.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "engine/storage/database.h"
#include "engine/storage/spool.h"
#include "platform/ascii.h"
#include "platform/platform.h"
#include "programs/quillant-admin/admin_commands.h"
#include "programs/quillant-admin/admin_file.h"

namespace {

constexpr const char* LIVE_NAME = "quillant.DBF";
constexpr std::size_t ARCHIVE_PATH_SIZE = 4096;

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

// A layout asked for: the new live file is made now, empty, so the next visit
// appends to it whatever the programs' own setting. A file a visit made in the
// meantime stays as it is (a file never changes its layout).
[[nodiscard]] int start_new_file(const std::string& live_path, RecordChoice record) {
  if (record == RecordChoice::AS_THE_PROGRAMS) return EXIT_SOUND;
  bool found_existing = false;
  if (create_empty_visitor_file(live_path.c_str(), record == RecordChoice::WIDE,
                                &found_existing) != FILE_OK) {
    report_failure(live_path, "cannot be made; the next visit makes it");
    return EXIT_PROBLEMS;
  }
  if (found_existing) {
    report_failure(live_path, "was made meanwhile by a visit, in the programs' layout");
    return EXIT_PROBLEMS;
  }
  return EXIT_SOUND;
}

}  // namespace

int run_rotate(const std::string& folder_text, RecordChoice record) {
  const std::filesystem::path folder(folder_text);
  std::string live;
  std::error_code error;
  if (!find_live_file(folder, &live, error)) {
    report_failure(folder_text, error
                                    ? "cannot be read: " + error.message()
                                    : std::string("no visitor file (") + LIVE_NAME + ") to rotate");
    return EXIT_UNUSABLE;
  }
  // The rotation the front program makes at the size limit: under the folder lock
  // that file creation takes, never over an existing archive.
  char archive[ARCHIVE_PATH_SIZE];
  const std::string live_path = (folder / live).string();
  FileHandle probe = INVALID_FILE;
  FileKind kind = FileKind::NONE;
  if (platform->open_regular(live_path.c_str(), false, &probe, &kind) == FILE_OK) {
    (void)platform->close_file(probe);
  } else if (const char* refusal = refusal_of_kind(kind)) {
    report_failure(live_path, refusal);
    return EXIT_UNUSABLE;
  }
  // Claims a killed drain left name records of this file: settled before it moves.
  if (aim_slot_at_file(VISITOR_SLOT, live_path.c_str()) == FILE_OK) {
    DrainTally tally;
    (void)drain_spool(VISITOR_SLOT, SpoolBound::ALL, &tally);
  }
  switch (rotate_visitor_file(NO_FILE, live_path.c_str(), archive, sizeof archive)) {
    case RotateResult::ROTATED: std::printf("%s\n", archive); return start_new_file(live_path, record);
    case RotateResult::NAME_TAKEN:
      report_failure(archive, "already exists; the visitor file stays in place");
      return EXIT_PROBLEMS;
    case RotateResult::ALREADY_MOVED:
      report_failure(live_path, "was moved meanwhile; nothing rotated");
      return EXIT_PROBLEMS;
    case RotateResult::ROTATE_FAILED: break;
  }
  report_failure(live_path, "cannot be moved aside (the folder cannot be locked or written)");
  return EXIT_UNUSABLE;
}
