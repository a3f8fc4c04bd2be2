// repair FILE [--no-backup]: under the header lock the programs take, counts the
// well-formed whole records after the count, sets the count to the records kept,
// cuts what follows them (a partial record, anything not a record), writes the
// end marker and the header length, then checks the file again.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/storage/database.h"
#include "engine/storage/record_walk.h"
#include "programs/quillant-admin/admin_commands.h"
#include "programs/quillant-admin/backup_copy.h"
#include "programs/quillant-admin/check_internal.h"

namespace {

// The records repair keeps: the counted ones stored whole and the well-formed
// whole records after them.
std::uint32_t kept_records(const CheckSummary& found) {
  return found.layout.whole + found.uncounted;
}

std::uint64_t kept_end(const CheckSummary& found) {
  return found.layout.data_start + std::uint64_t{kept_records(found)} * found.layout.record_length;
}

// The tail first, then the count: stopped between the two, the file is no
// worse than before (a count beyond the records, or uncounted ones after them).
[[nodiscard]] bool mend(const AdminFile& file, const CheckSummary& found) {
  const FileHandle handle = file.handle;
  const std::uint64_t end = kept_end(found);
  if (!found.tail_sound) {
    if (platform->truncate_file(handle, end) != FILE_OK ||
        platform->write_at(handle, end, END_OF_DATA, sizeof END_OF_DATA) != FILE_OK ||
        platform->flush_file(handle) != FILE_OK) {
      return false;
    }
  }
  unsigned char header[HEADER_SIZE];
  std::size_t got = 0;
  if (platform->read_at(handle, 0, header, HEADER_SIZE, &got) != FILE_OK || got != HEADER_SIZE) {
    return false;
  }
  write_u32(header + COUNT_OFFSET, kept_records(found));
  write_u16(header + HEADER_LENGTH_OFFSET, found.layout.data_start);
  return platform->write_at(handle, 0, header, HEADER_SIZE) == FILE_OK &&
         platform->flush_file(handle) == FILE_OK;
}

void print_mended(const std::string& path, const CheckSummary& found) {
  const VisitorLayout& layout = found.layout;
  const std::uint32_t kept = kept_records(found);
  if (layout.header_length != layout.data_start) {
    std::printf("%s: header length %" PRIu32 " set to %" PRIu32 "\n", path.c_str(),
                layout.header_length, layout.data_start);
  }
  if (found.uncounted > 0) {
    std::printf("%s: counted %" PRIu32 " whole records after the count\n", path.c_str(),
                found.uncounted);
  }
  if (layout.count != kept) {
    std::printf("%s: count %" PRIu32 " set to %" PRIu32 ", the records stored whole\n",
                path.c_str(), layout.count, kept);
  }
  if (!found.tail_sound) {
    const std::uint64_t end = kept_end(found);
    if (layout.size > end) {
      std::printf("%s: cut %" PRIu64 " bytes after record %" PRIu32 "\n", path.c_str(),
                  layout.size - end, kept);
    }
    std::printf("%s: end marker written after record %" PRIu32 "\n", path.c_str(), kept);
  }
}

enum class MendResult { MENDED, UNCHANGED, FAILED_PART_WAY };

// Under the header lock: the count and the tail as they are now, then the mend.
[[nodiscard]] MendResult mend_locked(const std::string& path, AdminFile* file) {
  if (!lock_admin_header(*file)) {
    report_failure(path, "another program holds the header lock; nothing changed, try again");
    return MendResult::UNCHANGED;
  }
  CheckSummary now;
  const bool read =
      refresh_admin_size(file) && check_structure(*file, ignore_problems, nullptr, &now);
  const bool mended = read && mend(*file, now);
  const bool unlocked = unlock_admin_header(*file);
  if (!read) {
    report_failure(path, "a read failed; nothing changed");
    return MendResult::UNCHANGED;
  }
  if (!mended || !unlocked) {
    report_failure(path, "a write failed part-way; repair again, or restore the backup");
    return MendResult::FAILED_PART_WAY;
  }
  print_mended(path, now);
  return MendResult::MENDED;
}

}  // namespace

int run_repair(const std::string& path, const RepairOptions& options) {
  AdminFile file;
  if (!open_admin_file(path, FileAccess::WRITE, &file)) return EXIT_UNUSABLE;
  CheckSummary before;
  if (!check_structure(file, ignore_problems, nullptr, &before)) {
    close_admin_file(&file);
    report_failure(path, "a read failed; nothing changed");
    return EXIT_UNUSABLE;
  }
  if (!before.readable || !before.layout.matches_schema) {
    close_admin_file(&file);
    report_failure(path, "its layout is not the visitor file's (see check); left untouched");
    return EXIT_PROBLEMS;
  }
  MendResult result = MendResult::MENDED;
  if (before.repairable > 0) {
    const std::string backup_path = path + ".bak";
    if (options.backup) {
      const BackupResult backup = write_backup(file, backup_path);
      if (backup != BackupResult::MADE) {
        close_admin_file(&file);
        return backup == BackupResult::ALREADY_EXISTS ? EXIT_PROBLEMS : EXIT_UNUSABLE;
      }
    }
    result = mend_locked(path, &file);
    // A backup of a file left as it was would only stop the next repair.
    if (result == MendResult::UNCHANGED && options.backup) std::remove(backup_path.c_str());
  } else {
    std::printf("%s: nothing to repair\n", path.c_str());
  }
  close_admin_file(&file);
  if (result != MendResult::MENDED) return EXIT_UNUSABLE;
  // The file as it now stands: only a sound file ends the repair with 0.
  return run_check(path, false);
}
