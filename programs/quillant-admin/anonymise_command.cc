// anonymise FILE --before DATE: in every record dated earlier the address keeps
// only its network part and the host, user and ident are blanked (a wide record's
// REFERRER keeps its origin alone), each record
// rewritten under its own lock while the site serves; every other byte stays.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/form/address_mask.h"
#include "engine/form/visit_url.h"
#include "engine/storage/database.h"
#include "profiles/schema.h"
#include "programs/quillant-admin/admin_commands.h"
#include "programs/quillant-admin/backup_copy.h"
#include "programs/quillant-admin/check_internal.h"
#include "programs/quillant-admin/file_check.h"

namespace {

// Room for a record of either layout; `size` is the file's own.
constexpr std::size_t RECORD_ROOM = WIDE_RECORD_SIZE;
constexpr std::size_t MASKED_FIELDS[] = {HOST_FIELD, USER_FIELD, IDENT_FIELD};

std::size_t field_at(std::size_t field) {
  std::size_t at = 1;
  for (std::size_t i = 0; i < field; ++i) at += schema_entry(i).width;
  return at;
}

// A wide record's REFERRER keeps only its origin (scheme://host[:port]): the path
// of the page a visitor came from can name them (a profile, a search, a mail);
// the site it came from is what the figures need. PAGE is this site's own page and
// AGENT a browser's text shared by many: both stay, so the figures stay whole.
void keep_referrer_origin(unsigned char* record) {
  unsigned char* referrer = record + field_at(REFERRER_FIELD);
  const std::size_t width = schema_entry(REFERRER_FIELD).width;
  const std::size_t keep =
      referrer_origin_length({reinterpret_cast<const char*>(referrer), width});
  std::memset(referrer + keep, ' ', width - keep);
}

struct Tally {
  std::uint64_t changed = 0;
  std::uint64_t out_of_shape = 0;  // DATE not YYYY/MM/DD: left alone
};

// The record as the retention rule leaves it; false when that is what it holds already.
[[nodiscard]] bool masked_record(const unsigned char* image, std::size_t size,
                                 const std::string& before, unsigned char* masked, Tally* tally) {
  const unsigned char* date = image + field_at(DATE_FIELD);
  if (!date_shaped(date)) {
    ++tally->out_of_shape;
    return false;
  }
  if (std::memcmp(date, before.data(), 10) >= 0) return false;
  std::memcpy(masked, image, size);
  if (size == WIDE_RECORD_SIZE) keep_referrer_origin(masked);
  for (const std::size_t field : MASKED_FIELDS) {
    std::memset(masked + field_at(field), ' ', schema_entry(field).width);
  }
  const std::size_t address_at = field_at(ADDRESS_FIELD),
                    width = schema_entry(ADDRESS_FIELD).width;
  std::string_view address(reinterpret_cast<const char*>(image + address_at), width);
  address = address.substr(0, address.find('\0'));
  const std::size_t first = address.find_first_not_of(' ');
  address = first == std::string_view::npos ? std::string_view() : address.substr(first);
  address = address.substr(0, address.find_last_not_of(' ') + 1);
  char text[64];
  const std::size_t length = std::min(mask_address(address, text, sizeof text), width);
  std::memset(masked + address_at, ' ', width);
  std::memcpy(masked + address_at, text, length);
  return std::memcmp(masked, image, size) != 0;
}

// Under the record's lock: read it afresh (an update may have come), mask, write.
[[nodiscard]] bool rewrite_record(const AdminFile& file, std::uint64_t start, std::size_t size,
                                  const std::string& before, Tally* tally) {
  if (!lock_admin_range(file, start, 1)) return false;
  unsigned char image[RECORD_ROOM], masked[RECORD_ROOM];
  std::size_t got = 0;
  Tally ignored;
  bool done = read_admin_bytes(file, start, image, size, &got) && got == size;
  if (done && masked_record(image, size, before, masked, &ignored)) {
    done = platform->write_at(file.handle, start, masked, size) == FILE_OK;
    if (done) ++tally->changed;
  }
  return unlock_admin_range(file, start, 1) && done;
}

struct Pass {
  const AdminFile* file;
  std::size_t size;  // of a record: the layout matches the schema, so also their distance
  const std::string* before;
  bool write;
  Tally* tally;
};

bool pass_block(void* context, std::uint32_t, std::uint64_t offset, const unsigned char* records,
                std::uint64_t count) {
  const Pass& pass = *static_cast<const Pass*>(context);
  for (std::uint64_t i = 0; i < count; ++i) {
    unsigned char masked[RECORD_ROOM];
    if (!masked_record(records + i * pass.size, pass.size, *pass.before, masked, pass.tally)) {
      continue;
    }
    if (!pass.write) {
      ++pass.tally->changed;
    } else if (!rewrite_record(*pass.file, offset + i * pass.size, pass.size, *pass.before,
                               pass.tally)) {
      return false;
    }
  }
  return true;
}

// Every counted record, in blocks; with `write`, each that changes is rewritten.
[[nodiscard]] bool pass(const AdminFile& file, const VisitorLayout& layout, const std::string& before,
                        bool write, Tally* tally) {
  Pass run = {&file, layout.image_size, &before, write, tally};
  if (walk_counted_records(file, layout, pass_block, &run) != BlockWalk::DONE) {
    return false;
  }
  return !write || platform->flush_file(file.handle) == FILE_OK;
}

// The backup holds every full address the run was to remove: it goes once the
// file checks sound, and stays (said so) while the file may still need it.
int settle_backup(AdminFile* file, const AnonymiseOptions& options) {
  const std::string backup_path = file->path + ".bak";
  CheckSummary after;
  // The check comes before the keep_backup test, so an unsound file is reported even when the
  // backup was to stay anyway.
  if (!check_visitor_file(file, ignore_problems, nullptr, &after) || after.errors > 0) {
    report_failure(file->path, "does not check sound (see check); " + backup_path +
                                   " is kept, with the full addresses");
    return EXIT_PROBLEMS;
  }
  if (options.keep_backup) return EXIT_SOUND;
  if (std::remove(backup_path.c_str()) != 0) {
    report_failure(backup_path, "cannot be removed (" + system_reason(errno) +
                                    "); it holds the full addresses");
    return EXIT_UNUSABLE;
  }
  return EXIT_SOUND;
}

int anonymise_open_file(AdminFile* file, const AnonymiseOptions& options) {
  VisitorLayout layout;
  const int status = read_layout_or_refuse(
      file,
      {"a read failed; nothing changed",
       "its layout is not the visitor file's (see check); left untouched", EXIT_PROBLEMS},
      &layout);
  if (status != EXIT_SOUND) return status;
  Tally planned;
  if (!pass(*file, layout, options.before, false, &planned)) {
    report_failure(file->path, "a read failed; nothing changed");
    return EXIT_UNUSABLE;
  }
  const bool backed_up = planned.changed > 0 && options.backup;
  if (backed_up) {
    const BackupResult backup = write_backup(*file, file->path + ".bak");
    if (backup != BackupResult::MADE) {
      return backup == BackupResult::ALREADY_EXISTS ? EXIT_PROBLEMS : EXIT_UNUSABLE;
    }
  }
  Tally done;
  if (planned.changed > 0 && !pass(*file, layout, options.before, true, &done)) {
    report_failure(file->path,
                   "a read or write failed part-way; run it again with --no-backup to finish");
    return EXIT_UNUSABLE;
  }
  std::printf("%s: %" PRIu64 " records changed\n", file->path.c_str(), done.changed);
  if (planned.out_of_shape > 0) {
    std::printf("%s: %" PRIu64 " records left alone: their DATE is not YYYY/MM/DD\n",
                file->path.c_str(), planned.out_of_shape);
  }
  return backed_up ? settle_backup(file, options) : EXIT_SOUND;
}

}  // namespace

int run_anonymise(const std::string& path, const AnonymiseOptions& options) {
  AdminFile file;
  // WRITE access makes a file that can only be read fail here, before any scan.
  if (!open_admin_file(path, FileAccess::WRITE, &file)) return EXIT_UNUSABLE;
  const int status = anonymise_open_file(&file, options);
  close_admin_file(&file);
  return status;
}
