// The spool: where a visit's record waits when the visitor file cannot be had,
// and the drain that adds it once. Every step that a crash may cut leaves names
// from which the next drain tells what is in the file (docs/SPOOL.md):
//   folder/quillant.<tag>.tmp           being written; never drained
//   folder/quillant.waiting/<stem>.rec  flushed and waiting
//   folder/quillant.waiting/<stem>.<n>.claim
//                                       a drain gave it record n; in the file
//                                       only if record n holds its bytes
#include "engine/storage/spool.h"

#include <cstdio>
#include <cstring>
#include <random>

#include "engine/storage/database.h"
#include "engine/storage/storage_internal.h"
#include "platform/ascii.h"
#include "platform/paths.h"
#include "profiles/schema.h"

namespace {

constexpr std::size_t SPOOL_PATH_SIZE = 512;
constexpr std::size_t ENTRY_NAME_SIZE = 96;
constexpr const char* WAITING_SUFFIX = ".waiting";
constexpr const char* ENTRY_SUFFIX = ".rec";
constexpr const char* CLAIM_SUFFIX = ".claim";
constexpr const char* TEMPORARY_SUFFIX = ".tmp";
constexpr const char* UNREADABLE_SUFFIX = ".unreadable";
constexpr const char* SPOOL_SETTING = "QUILLANT_SPOOL";
constexpr const char* DEFAULT_SUFFIX = ".spool";
// Records one pass of the operator's drain adds: each pass costs three flushes.
constexpr std::uint32_t FULL_DRAIN_RECORDS = 4096;
// Names looked at by one pass of a drain; claims left by crashed drains come first.
constexpr std::size_t LISTED_NAMES = 2 * FULL_DRAIN_RECORDS;
constexpr std::size_t IMAGE_SIZE = 1 + VALUE_AREA_SIZE;
constexpr std::size_t ROOM_SIZE = 1 << 20;
constexpr int NAME_TRIES = 4;

bool drain_left_records = false;

enum class SpoolPlace {
  USABLE,
  NOT_SET,   // the site folder is on a shared file system and QUILLANT_SPOOL is not set
  SHARED,    // QUILLANT_SPOOL names a folder on a shared file system
  TOO_LONG,  // the path does not fit
};

struct SpoolPaths {
  char folder[SPOOL_PATH_SIZE];
  char waiting[SPOOL_PATH_SIZE];
  char base[BASE_NAME_SIZE];  // the visitor file's base name in lower case
};

[[nodiscard]] bool ends_with(const char* text, const char* suffix) {
  const std::size_t length = std::strlen(text), suffix_length = std::strlen(suffix);
  return length >= suffix_length && std::strcmp(text + length - suffix_length, suffix) == 0;
}

[[nodiscard]] bool join(char* out, std::size_t size, const char* folder, const char* name,
                        const char* suffix = "") {
  const int written =
      std::snprintf(out, size, "%s%s%s%s", folder,
                    folder[0] != '\0' && !is_path_separator(folder[std::strlen(folder) - 1])
                        ? (PATH_SEPARATOR == '/' ? "/" : "\\")
                        : "",
                    name, suffix);
  return written > 0 && static_cast<std::size_t>(written) < size;
}

// The visitor file's folder made absolute, without its last separator.
[[nodiscard]] bool site_folder(const char* visitor_path, char* out, std::size_t size, char* base) {
  char drive[DRIVE_SIZE + 4], directory[SPOOL_PATH_SIZE], name[BASE_NAME_SIZE],
      extension[SPOOL_PATH_SIZE];
  if (!split_path(visitor_path, {drive, sizeof drive, directory, sizeof directory, name,
                                 sizeof name, extension, sizeof extension})) {
    return false;
  }
  for (std::size_t i = 0;; ++i) {
    base[i] = lower_ascii(name[i]);
    if (name[i] == '\0') break;
  }
  char relative[SPOOL_PATH_SIZE];
  if (std::snprintf(relative, sizeof relative, "%s%s", drive,
                    directory[0] != '\0' ? directory : ".") >= static_cast<int>(sizeof relative)) {
    return false;
  }
  if (platform->full_path(relative, out, size) != FILE_OK) return false;
  std::size_t length = std::strlen(out);
  // "x/." and "x/" name x.
  for (;;) {
    if (length > 2 && out[length - 1] == '.' && is_path_separator(out[length - 2])) {
      length -= 2;
    } else if (length > 1 && is_path_separator(out[length - 1])) {
      length -= 1;
    } else {
      break;
    }
    out[length] = '\0';
  }
  return length > 0;
}

// The spool of the visitor file at visitor_path: QUILLANT_SPOOL, else the folder
// beside the site folder (its path with ".spool" added). Where it lies is looked
// at only when `check_place`: a drain's one look is at the waiting folder alone.
[[nodiscard]] SpoolPlace spool_paths(const char* visitor_path, bool check_place,
                                     SpoolPaths* paths) {
  char site[SPOOL_PATH_SIZE];
  if (!site_folder(visitor_path, site, sizeof site, paths->base)) return SpoolPlace::TOO_LONG;
  const char* chosen = platform->get_environment(SPOOL_SETTING);
  if (chosen != nullptr && chosen[0] != '\0') {
    if (std::strlen(chosen) >= sizeof paths->folder) return SpoolPlace::TOO_LONG;
    std::strcpy(paths->folder, chosen);
    if (check_place && platform->folder_is_shared(chosen)) return SpoolPlace::SHARED;
  } else {
    // A spool on the shared file system would stall with the file it stands in for.
    if (check_place && platform->folder_is_shared(site)) return SpoolPlace::NOT_SET;
    if (!join(paths->folder, sizeof paths->folder, "", site, DEFAULT_SUFFIX)) {
      return SpoolPlace::TOO_LONG;
    }
  }
  if (!join(paths->waiting, sizeof paths->waiting, paths->folder, paths->base, WAITING_SUFFIX)) {
    return SpoolPlace::TOO_LONG;
  }
  return SpoolPlace::USABLE;
}

// Unique among every process that spools: random bits and the clock.
void make_tag(char* tag, std::size_t size) {
  static std::random_device source;
  static std::uint64_t sequence = 0;
  const std::uint64_t bits = (static_cast<std::uint64_t>(source()) << 32 | source()) ^
                             (platform->monotonic_ms() * 0x9E3779B97F4A7C15ull) ^
                             reinterpret_cast<std::uintptr_t>(&sequence) ^ ++sequence;
  std::snprintf(tag, size, "%016llx", static_cast<unsigned long long>(bits));
}

// YYYYMMDD-HHMMSS from the record's own DATE and TIME, so names sort by visit.
void record_stem(const unsigned char* image, const char* tag, char* stem, std::size_t size) {
  const unsigned char* date = image + 1;
  const unsigned char* time = date + VISITOR_SCHEMA[DATE_FIELD].width;
  std::snprintf(stem, size, "%.4s%.2s%.2s-%.2s%.2s%.2s-%s", date, date + 5, date + 8, time,
                time + 3, time + 6, tag);
}

// The parent of a folder, so that a folder just made survives a power loss.
void flush_parent(const char* folder) {
  char parent[SPOOL_PATH_SIZE];
  copy_text(parent, folder, sizeof parent);
  std::size_t length = std::strlen(parent);
  while (length > 0 && !is_path_separator(parent[length - 1])) --length;
  if (length == 0) return;
  parent[length > 1 ? length - 1 : 1] = '\0';
  (void)platform->flush_folder(parent);
}

[[nodiscard]] bool write_spool_entry(const SpoolPaths& paths, const unsigned char* image,
                                     std::size_t size) {
  bool created = false;
  if (platform->make_folder(paths.folder, &created) != FILE_OK) return false;
  if (created) flush_parent(paths.folder);
  char tag[24], temporary[SPOOL_PATH_SIZE];
  FileHandle file = INVALID_FILE;
  for (int attempt = 0; attempt < NAME_TRIES && file == INVALID_FILE; ++attempt) {
    make_tag(tag, sizeof tag);
    char name[ENTRY_NAME_SIZE];
    std::snprintf(name, sizeof name, "%s.%s", paths.base, tag);
    if (!join(temporary, sizeof temporary, paths.folder, name, TEMPORARY_SUFFIX)) return false;
    if (platform->create_exclusive(temporary, &file) != FILE_OK) file = INVALID_FILE;
  }
  if (file == INVALID_FILE) return false;
  // One write of the whole record, on disk before the name says it waits.
  const bool written =
      platform->write_at(file, 0, image, size) == FILE_OK && platform->flush_file(file) == FILE_OK;
  const bool closed = platform->close_file(file) == FILE_OK;
  char stem[ENTRY_NAME_SIZE], entry[SPOOL_PATH_SIZE];
  record_stem(image, tag, stem, sizeof stem);
  bool moved = false;
  if (written && closed && join(entry, sizeof entry, paths.waiting, stem, ENTRY_SUFFIX)) {
    // A drain removes the waiting folder once it is empty: made again, tried again.
    for (int attempt = 0; attempt < NAME_TRIES && !moved; ++attempt) {
      if (platform->make_folder(paths.waiting, &created) != FILE_OK) break;
      if (created) (void)platform->flush_folder(paths.folder);
      const MoveResult result = platform->rename_entry(temporary, entry);
      moved = result == MoveResult::MOVED;
      if (result != MoveResult::NOT_LIVE) break;
    }
  }
  if (!moved) {
    (void)platform->remove_entry(temporary);
    return false;
  }
  return platform->flush_folder(paths.waiting) == FILE_OK &&
         platform->flush_folder(paths.folder) == FILE_OK;
}

// ---- The drain ----------------------------------------------------------

struct Listed {
  char names[LISTED_NAMES][ENTRY_NAME_SIZE];
  std::size_t count;
  bool more;  // names left out
};
Listed listed;

// A claim's record number, 0 for a plain entry; the stem before it.
std::uint32_t claimed_record(const char* name, char* stem, std::size_t size) {
  const char* dot = std::strchr(name, '.');
  const std::size_t stem_length =
      dot == nullptr ? std::strlen(name) : static_cast<std::size_t>(dot - name);
  std::snprintf(stem, size, "%.*s", static_cast<int>(stem_length), name);
  if (!ends_with(name, CLAIM_SUFFIX) || dot == nullptr) return 0;
  std::uint32_t record = 0;
  for (const char* at = dot + 1; *at >= '0' && *at <= '9'; ++at) {
    record = record * 10 + static_cast<std::uint32_t>(*at - '0');
  }
  return record;
}

bool list_one(void* context, const char* name) {
  Listed& list = *static_cast<Listed*>(context);
  if (!ends_with(name, ENTRY_SUFFIX) && !ends_with(name, CLAIM_SUFFIX)) return false;
  if (std::strlen(name) >= ENTRY_NAME_SIZE) return false;
  if (list.count == LISTED_NAMES) {
    list.more = true;
    return true;
  }
  // Claims first: they hold numbers that no other record may take before them.
  std::size_t at = list.count++;
  if (ends_with(name, CLAIM_SUFFIX)) {
    std::size_t first_entry = 0;
    while (first_entry < at && ends_with(list.names[first_entry], CLAIM_SUFFIX)) ++first_entry;
    if (first_entry < at) {
      std::memcpy(list.names[at], list.names[first_entry], ENTRY_NAME_SIZE);
      at = first_entry;
    }
  }
  std::memcpy(list.names[at], name, std::strlen(name) + 1);
  return false;
}

// The record's bytes, the flag aside (the owner may have toggled it since).
[[nodiscard]] bool record_holds(std::size_t slot, std::uint32_t record, const unsigned char* image,
                                std::size_t size) {
  const DatabaseSlot& database = database_slots[slot];
  if (record == 0 || record > database.layout.count || beyond_seek_limit(slot, record)) {
    return false;
  }
  unsigned char stored[IMAGE_SIZE];
  std::size_t got = 0;
  if (size > sizeof stored ||
      read_records(database.handle, database.layout, record, 1, stored, &got) != FILE_OK ||
      got != size) {
    return false;
  }
  return std::memcmp(stored + 1, image + 1, size - 1) == 0;
}

struct Batch {
  unsigned char images[FULL_DRAIN_RECORDS * IMAGE_SIZE];
  char claims[FULL_DRAIN_RECORDS][ENTRY_NAME_SIZE + 32];  // names in the waiting folder
  std::uint32_t count;
};
Batch batch;
unsigned char room[ROOM_SIZE];

// Claims of the last pass, in the file and counted, not yet taken away: the
// removal of a thousand flushed files costs more than the drain itself, and
// no visitor need wait for it under the header lock.
struct Spent {
  char names[FULL_DRAIN_RECORDS][ENTRY_NAME_SIZE + 32];
  std::uint32_t count;
  SpoolPaths paths;
  bool folder_emptied;  // the pass found nothing more waiting
};
Spent spent;

void remove_spent_claims() {
  for (std::uint32_t i = 0; i < spent.count; ++i) {
    char claim[SPOOL_PATH_SIZE];
    if (join(claim, sizeof claim, spent.paths.waiting, spent.names[i])) {
      (void)platform->remove_entry(claim);
    }
  }
  spent.count = 0;
  // Fails while a visit is spooling into it; that visit is seen next time.
  if (spent.folder_emptied && platform->remove_empty_folder(spent.paths.waiting) == FILE_OK) {
    (void)platform->flush_folder(spent.paths.folder);
  }
  spent.folder_emptied = false;
}

// Sets an entry that cannot be a record aside, out of the waiting folder.
void set_aside(const SpoolPaths& paths, const char* path, const char* name) {
  char aside[SPOOL_PATH_SIZE];
  if (join(aside, sizeof aside, paths.folder, name, UNREADABLE_SUFFIX)) {
    (void)platform->rename_entry(path, aside);
  }
}

enum class Pass { DONE, MORE, FAILED };

// One pass: claims left by a crash are settled, then up to a batch of entries
// is claimed, appended in one write and let go.
[[nodiscard]] Pass drain_pass(std::size_t slot, const SpoolPaths& paths, SpoolBound bound,
                              std::uint64_t deadline) {
  DatabaseSlot& database = database_slots[slot];
  // A pass before this one, under the same lock: its claims go before the next listing.
  remove_spent_claims();
  listed.count = 0;
  listed.more = false;
  if (platform->list_folder(paths.waiting, list_one, &listed) != FILE_OK) return Pass::FAILED;
  const std::size_t size = schema_record_size(slot);
  const std::uint64_t span = database.layout.record_length;
  std::uint32_t room_records = static_cast<std::uint32_t>(
      span == 0 || span > ROOM_SIZE / 2 ? 0 : (ROOM_SIZE - size - sizeof END_OF_DATA) / span + 1);
  const std::uint32_t most = bound == SpoolBound::ALL ? FULL_DRAIN_RECORDS : VISIT_DRAIN_RECORDS;
  if (room_records > most) room_records = most;
  batch.count = 0;
  bool unclaimed_left = false;  // an entry that would not read or move: tried again later
  bool bound_reached = false;
  for (std::size_t i = 0; i < listed.count; ++i) {
    const char* name = listed.names[i];
    char path[SPOOL_PATH_SIZE], stem[ENTRY_NAME_SIZE];
    if (!join(path, sizeof path, paths.waiting, name)) continue;
    const std::uint32_t claimed = claimed_record(name, stem, sizeof stem);
    unsigned char* image = batch.images + batch.count * size;
    std::size_t got = 0;
    unsigned char probe[IMAGE_SIZE];
    if (platform->read_small_file(path, probe, sizeof probe, &got) != FILE_OK) {
      unclaimed_left = true;
      continue;
    }
    if ((got != SCHEMA_RECORD_SIZE && got != WIDE_RECORD_SIZE) || !record_well_formed(probe)) {
      set_aside(paths, path, name);
      continue;
    }
    // Spooled under the other layout (the site moved between seed and wide records
    // meanwhile): the visit goes in as a visit made to this file would, in the
    // file's own layout, its seven fields byte for byte, the three a seed file
    // has no room for left out, and blank where a seed visit never had them.
    if (got < size) std::memset(probe + got, ' ', size - got);
    if (claimed != 0 && record_holds(slot, claimed, probe, size)) {
      (void)platform->remove_entry(path);  // added before a crash took its drain
      continue;
    }
    if (batch.count == room_records || platform->monotonic_ms() > deadline) {
      bound_reached = true;
      continue;
    }
    const std::uint32_t record = database.layout.count + 1 + batch.count;
    char claim_name[ENTRY_NAME_SIZE + 16];
    if (std::snprintf(claim_name, sizeof claim_name, "%s.%u", stem, record) >=
        static_cast<int>(sizeof claim_name)) {
      continue;
    }
    char claim[SPOOL_PATH_SIZE];
    if (!join(claim, sizeof claim, paths.waiting, claim_name, CLAIM_SUFFIX)) continue;
    // A claim that a crash left unadded may keep its number when it comes round again.
    if (std::strcmp(claim, path) != 0 && platform->rename_entry(path, claim) != MoveResult::MOVED) {
      unclaimed_left = true;
      continue;
    }
    std::snprintf(batch.claims[batch.count], sizeof batch.claims[0], "%s%s", claim_name,
                  CLAIM_SUFFIX);
    std::memcpy(image, probe, size);
    ++batch.count;
  }
  if (batch.count > 0) {
    // The claims are on disk before the records they name: a record in the file
    // whose entry still says "waiting" could otherwise be added twice.
    if (platform->flush_folder(paths.waiting) != FILE_OK ||
        append_record_images(slot, batch.images, batch.count, room, sizeof room) != FILE_OK) {
      return Pass::FAILED;
    }
    // In the file, and counted by a flushed header: each claim now settles as
    // "in" by its bytes, so taking it away can wait until the lock is let go.
    std::memcpy(spent.names, batch.claims, batch.count * sizeof batch.claims[0]);
    spent.count = batch.count;
    spent.paths = paths;
  }
  if (unclaimed_left) return Pass::FAILED;
  if (listed.more || bound_reached) return Pass::MORE;
  spent.paths = paths;
  spent.folder_emptied = true;
  return Pass::DONE;
}

void count_waiting(const SpoolPaths& paths, std::uint32_t* waiting) {
  struct Counter {
    static bool one(void* context, const char* name) {
      if (ends_with(name, ENTRY_SUFFIX) || ends_with(name, CLAIM_SUFFIX)) {
        ++*static_cast<std::uint32_t*>(context);
      }
      return false;
    }
  };
  *waiting = 0;
  if (platform->entry_kind(paths.waiting) == FileKind::DIRECTORY) {
    (void)platform->list_folder(paths.waiting, Counter::one, waiting);
  }
}

}  // namespace

bool failure_may_pass() {
  // A record that may be in the file already is never spooled: it could go in twice.
  if (append_left_unsure) return false;
  for (const char* passing :
       {LOCK_ERROR_MESSAGE, CANT_APPEND_MESSAGE, CANT_CREATE_MESSAGE, READ_ERROR_MESSAGE,
        WRITE_ERROR_MESSAGE, FLUSH_ERROR_MESSAGE, UNLOCK_ERROR_MESSAGE}) {
    if (std::strcmp(last_error_text, passing) == 0) return true;
  }
  return rotation_failed;
}

int spool_current_record(std::size_t slot) {
  unsigned char image[IMAGE_SIZE + sizeof END_OF_DATA + 1];
  std::size_t size = 0;
  SpoolPaths paths;
  if (build_record_image(slot, image, sizeof image, &size) != FILE_OK ||
      spool_paths(database_slots[slot].path, true, &paths) != SpoolPlace::USABLE ||
      !write_spool_entry(paths, image, size)) {
    log_notice(slot, CANT_SPOOL_MESSAGE);
    return FILE_FAILED;
  }
  log_notice(slot, VISIT_SPOOLED_MESSAGE);
  return FILE_OK;
}

int drain_spool_locked(std::size_t slot, SpoolBound bound) {
  SpoolPaths paths;
  if (spool_paths(database_slots[slot].path, false, &paths) != SpoolPlace::USABLE) return FILE_OK;
  if (platform->entry_kind(paths.waiting) != FileKind::DIRECTORY) {
    drain_left_records = false;
    return FILE_OK;
  }
  const std::uint64_t deadline =
      bound == SpoolBound::ALL ? ~0ull : platform->monotonic_ms() + VISIT_DRAIN_MS;
  for (;;) {
    const Pass pass = drain_pass(slot, paths, bound, deadline);
    if (pass == Pass::DONE) {
      drain_left_records = false;
      return FILE_OK;
    }
    // Only a drain cut short by its bound is taken up between requests: a failure
    // would most likely fail again there.
    if (pass == Pass::FAILED) {
      drain_left_records = false;
      return FILE_FAILED;
    }
    if (bound == SpoolBound::ONE_VISIT) {
      drain_left_records = true;
      return FILE_OK;
    }
  }
}

bool spool_needs_drain() { return drain_left_records; }

void let_go_of_drained_claims() { remove_spent_claims(); }

int drain_spool(std::size_t slot, SpoolBound bound, DrainTally* tally) {
  DatabaseSlot& database = database_slots[slot];
  *tally = {};
  if (open_database(slot) != FILE_OK) return FILE_FAILED;
  int result = lock_header(slot);
  if (result == FILE_OK) {
    result = read_header(slot);
    if (result == FILE_OK) result = mend_before_append(slot);
    const std::uint32_t counted = database.layout.count;
    if (result == FILE_OK) result = drain_spool_locked(slot, bound);
    tally->added = database.layout.count - counted;
    if (unlock_header(slot) != FILE_OK) result = FILE_FAILED;
    remove_spent_claims();  // after the lock: the header already counts their records
  }
  SpoolPaths paths;
  if (spool_paths(database.path, false, &paths) == SpoolPlace::USABLE) {
    count_waiting(paths, &tally->waiting);
  }
  close_file(slot);
  return result;
}

int list_spooled_records(const char* visitor_path, SpooledRecordVisitor visit, void* context) {
  SpoolPaths paths;
  if (spool_paths(visitor_path, false, &paths) != SpoolPlace::USABLE) return FILE_OK;
  if (platform->entry_kind(paths.waiting) != FileKind::DIRECTORY) return FILE_OK;
  struct Walk {
    const SpoolPaths* paths;
    SpooledRecordVisitor visit;
    void* context;
    static bool one(void* walk_context, const char* name) {
      const Walk& walk = *static_cast<Walk*>(walk_context);
      if (!ends_with(name, ENTRY_SUFFIX) && !ends_with(name, CLAIM_SUFFIX)) return false;
      char path[SPOOL_PATH_SIZE], stem[ENTRY_NAME_SIZE];
      if (!join(path, sizeof path, walk.paths->waiting, name)) return false;
      unsigned char image[IMAGE_SIZE + 1];
      std::size_t got = 0;
      if (platform->read_small_file(path, image, sizeof image, &got) != FILE_OK) got = 0;
      return walk.visit(walk.context, name, claimed_record(name, stem, sizeof stem), image, got);
    }
  };
  Walk walk = {&paths, visit, context};
  return platform->list_folder(paths.waiting, Walk::one, &walk);
}
