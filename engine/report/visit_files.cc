// Reading visitor files for the report: opened to read only, the layout read
// under the header lock and every counted record walked in blocks, as the
// programs read them; the report words what it refuses.
#include "engine/report/visit_files.h"

#include <cstdio>
#include <cstring>

#include "engine/clock/calendar.h"
#include "engine/report/figures.h"
#include "engine/report/record_pass.h"
#include "engine/report/report.h"
#include "engine/storage/record_walk.h"
#include "engine/storage/spool.h"

namespace {

[[nodiscard]] const char* fault_text(LayoutFault fault) {
  switch (fault) {
    case LayoutFault::DESCRIPTORS:
      return "not a visitor file (its fields are not DATE, TIME, HOST, ADDRESS, USER, IDENT, "
             "BROWSER)";
    case LayoutFault::CUT_HEADER: return "damaged (the file ends inside its header)";
    default: return "not a visitor file (no dBase III header)";
  }
}

// The layout as the programs read it, under the header lock, with the report's own
// refusals: records shorter than the fields, fewer records than counted.
[[nodiscard]] int open_visitor_file(const char* path, FileHandle* handle, VisitorLayout* layout,
                                    char* error, std::size_t error_size) {
  const SecurityAttributes attributes = {sizeof(SecurityAttributes), nullptr, false};
  if (platform->open_existing(path, OpenMode::READ_ONLY, &attributes, handle) != FILE_OK) {
    std::snprintf(error, error_size, "%s: cannot be opened (missing or not readable)", path);
    return REPORT_FILE_MISSING;
  }
  LayoutFault fault = LayoutFault::NONE;
  switch (read_visitor_layout(*handle, true, layout, &fault)) {
    case LayoutRead::READ: break;
    case LayoutRead::NOT_VISITOR_FILE:
      std::snprintf(error, error_size, "%s: %s", path, fault_text(fault));
      return REPORT_FILE_DAMAGED;
    case LayoutRead::LOCK_BUSY:
      std::snprintf(error, error_size, "%s: another program holds its header lock; try again",
                    path);
      return REPORT_READ_FAILED;
    case LayoutRead::SIZE_FAILED:
    case LayoutRead::READ_FAILED:
      std::snprintf(error, error_size, "%s: its header cannot be read", path);
      return REPORT_READ_FAILED;
  }
  if (layout->record_length < layout->image_size) {
    std::snprintf(error, error_size,
                  "%s: damaged (its header gives lengths too short for the fields)", path);
    return REPORT_FILE_DAMAGED;
  }
  if (layout->whole < layout->count) {
    std::snprintf(
        error, error_size, "%s: damaged (its header counts %lu records, the file holds %lu)", path,
        static_cast<unsigned long>(layout->count), static_cast<unsigned long>(layout->whole));
    return REPORT_FILE_DAMAGED;
  }
  return REPORT_OK;
}

// Walks the counted records and turns a failed walk into the report's wording; stopped_at carries
// the record number from the walk into the message.
[[nodiscard]] int count_records(const char* path, FileHandle handle, const VisitorLayout& layout,
                                char* error, std::size_t error_size) {
  // A file without records is a success, and the caller still adds it to file_count.
  if (layout.count == 0) return REPORT_OK;
  std::uint32_t stopped_at = 0;
  if (count_file_records(handle, layout, &stopped_at) != FILE_OK) {
    std::snprintf(error, error_size, "%s: reading failed at record %lu", path,
                  static_cast<unsigned long>(stopped_at));
    return REPORT_READ_FAILED;
  }
  return REPORT_OK;
}

// The newest records of a file: a small block from its end is enough, since
// records are appended in time order.
struct NewestDay {
  std::uint32_t record_length;
  std::uint32_t day;
};
constexpr std::size_t NEWEST_BLOCK_BYTES = std::size_t{64} << 10;
unsigned char newest_images[NEWEST_BLOCK_BYTES];
unsigned char* newest_block(void*) { return newest_images; }

bool take_newest_day(void* context, std::uint32_t, const unsigned char* images,
                     std::uint32_t count, std::size_t) {
  auto* newest = static_cast<NewestDay*>(context);
  constexpr std::size_t DATE_AT = 1, TIME_AT = DATE_AT + DATE_TEXT_LENGTH;
  for (std::uint32_t i = 0; i < count; ++i) {
    const unsigned char* image = images + std::size_t{i} * newest->record_length;
    if (image[0] == DELETED_FLAG) continue;
    const auto* text = reinterpret_cast<const char*>(image);
    const std::uint32_t day = parse_date({text + DATE_AT, DATE_TEXT_LENGTH});
    if (day == NO_DAY || parse_time({text + TIME_AT, 8}) < 0) continue;
    if (newest->day == NO_DAY || day > newest->day) newest->day = day;
  }
  return newest->day != NO_DAY;
}

// The visits waiting in the live file's spool, counted in blocks as they are read.
struct SpooledImages {
  unsigned char images[1024 * SCHEMA_RECORD_SIZE];
  std::uint32_t count;
};
SpooledImages spooled;

void count_spooled_block() {
  count_record_images(spooled.images, spooled.count);
  visit_figures.spooled += spooled.count;
  spooled.count = 0;
}

bool take_spooled(void*, const char*, std::uint32_t claimed, const unsigned char* image,
                  std::size_t size) {
  // A claimed one is being added (or was, before a crash): the file counts it.
  if (claimed != 0 || (size != SCHEMA_RECORD_SIZE && size != WIDE_RECORD_SIZE)) return false;
  // A wide visit's seven fields come first, as a seed visit's: they are what is counted.
  std::memcpy(spooled.images + std::size_t{spooled.count} * SCHEMA_RECORD_SIZE, image,
              SCHEMA_RECORD_SIZE);
  if (++spooled.count == sizeof spooled.images / SCHEMA_RECORD_SIZE) count_spooled_block();
  return false;
}

}  // namespace

std::uint32_t newest_day(const char* const* paths, std::size_t count) {
  NewestDay newest = {0, NO_DAY};
  for (std::size_t i = count; i > 0 && newest.day == NO_DAY; --i) {
    FileHandle handle = NO_FILE;
    VisitorLayout layout;
    char ignored[REPORT_ERROR_SIZE];
    if (open_visitor_file(paths[i - 1], &handle, &layout, ignored, sizeof ignored) == REPORT_OK &&
        layout.count > 0) {
      newest.record_length = layout.record_length;
      const BlockRoom room = {newest_block, nullptr, NEWEST_BLOCK_BYTES};
      std::uint32_t stopped_at = 0;
      (void)walk_record_blocks(handle, layout, 1, layout.count, true, take_newest_day, &newest,
                               &stopped_at, &room);
    }
    if (handle != NO_FILE && handle != INVALID_FILE) (void)platform->close_file(handle);
  }
  return newest.day;
}

int count_visitor_file(const char* path, char* error, std::size_t error_size) {
  FileHandle handle = NO_FILE;
  VisitorLayout layout;
  int result = open_visitor_file(path, &handle, &layout, error, error_size);
  if (result == REPORT_OK) result = count_records(path, handle, layout, error, error_size);
  if (handle != NO_FILE && handle != INVALID_FILE) (void)platform->close_file(handle);
  if (result == REPORT_OK) ++visit_figures.file_count;
  // Archives have no spool: only the live file's name finds one.
  if (result == REPORT_OK) {
    spooled.count = 0;
    (void)list_spooled_records(path, take_spooled, nullptr);
    if (spooled.count > 0) count_spooled_block();
  }
  return result;
}
