// Reading visitor files for the report: the header and descriptors checked
// against the schema, then every counted record in blocks of 1 MiB. No locks:
// an append writes its record before the count, so the records up to the
// header's count are whole whenever it is read.
#include "engine/report/visit_files.h"

#include <cstdio>
#include <cstring>

#include "engine/report/figures.h"
#include "engine/report/report.h"
#include "engine/storage/database.h"
#include "platform/ascii.h"
#include "profiles/schema.h"

namespace {

constexpr std::size_t BLOCK_BYTES = 1 << 20;
constexpr std::size_t SCHEMA_RECORD_SIZE = 219;
constexpr std::size_t SCHEMA_DATA_START = HEADER_SIZE + DESCRIPTOR_SIZE * FIELD_COUNT + 1;
unsigned char block[BLOCK_BYTES];

struct OpenVisitorFile {
  FileHandle handle;
  std::uint64_t size;
  std::uint32_t count, record_length, data_start;
};

[[nodiscard]] std::uint32_t little_endian(const unsigned char* at, std::size_t bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = bytes; i > 0; --i) value = value << 8 | at[i - 1];
  return value;
}

[[nodiscard]] bool name_is(const unsigned char* stored, const char* name) {
  std::size_t i = 0;
  for (; name[i] != '\0'; ++i) {
    if (lower_ascii(static_cast<char>(stored[i])) != lower_ascii(name[i])) return false;
  }
  return i >= NAME_FIELD_SIZE || stored[i] == '\0';
}

// Empty when the header and descriptors are the visitor schema's, else why not.
[[nodiscard]] const char* layout_fault(const unsigned char* header, std::size_t got,
                                       OpenVisitorFile* file) {
  if (got < SCHEMA_DATA_START || header[VERSION_OFFSET] != DBF_VERSION) {
    return "not a visitor file (no dBase III header)";
  }
  for (std::size_t i = 0; i < FIELD_COUNT; ++i) {
    const unsigned char* descriptor = header + HEADER_SIZE + DESCRIPTOR_SIZE * i;
    if (!name_is(descriptor, VISITOR_SCHEMA[i].name) ||
        descriptor[WIDTH_OFFSET] != VISITOR_SCHEMA[i].width) {
      return "not a visitor file (its fields are not DATE, TIME, HOST, ADDRESS, USER, IDENT, "
             "BROWSER at their widths)";
    }
  }
  file->count = little_endian(header + COUNT_OFFSET, 4);
  file->data_start = little_endian(header + HEADER_LENGTH_OFFSET, 2);
  file->record_length = little_endian(header + RECORD_LENGTH_OFFSET, 2);
  if (file->data_start < SCHEMA_DATA_START || file->record_length < SCHEMA_RECORD_SIZE) {
    return "damaged (its header gives lengths too short for the fields)";
  }
  return "";
}

[[nodiscard]] int open_visitor_file(const char* path, OpenVisitorFile* file, char* error,
                                    std::size_t error_size) {
  const SecurityAttributes attributes = {sizeof(SecurityAttributes), nullptr, false};
  if (platform->open_existing(path, OpenMode::RECORDS, &attributes, &file->handle) != FILE_OK) {
    std::snprintf(error, error_size, "%s: cannot be opened (missing or not readable)", path);
    return REPORT_FILE_MISSING;
  }
  unsigned char header[SCHEMA_DATA_START];
  std::size_t got = 0;
  if (platform->seek(file->handle, SeekOrigin::END, 0, 0, &file->size) != FILE_OK ||
      platform->read_at(file->handle, 0, header, sizeof header, &got) != FILE_OK) {
    std::snprintf(error, error_size, "%s: its header cannot be read", path);
    return REPORT_READ_FAILED;
  }
  const char* fault = layout_fault(header, got, file);
  if (fault[0] != '\0') {
    std::snprintf(error, error_size, "%s: %s", path, fault);
    return REPORT_FILE_DAMAGED;
  }
  const std::uint64_t room = file->size > file->data_start ? file->size - file->data_start : 0;
  const std::uint64_t stored = room / file->record_length;
  if (stored < file->count) {
    std::snprintf(error, error_size,
                  "%s: damaged (its header counts %lu records, the file holds %llu)", path,
                  static_cast<unsigned long>(file->count), static_cast<unsigned long long>(stored));
    return REPORT_FILE_DAMAGED;
  }
  return REPORT_OK;
}

[[nodiscard]] int count_records(const char* path, const OpenVisitorFile& file, char* error,
                                std::size_t error_size) {
  const std::uint32_t per_block = static_cast<std::uint32_t>(BLOCK_BYTES / file.record_length);
  for (std::uint32_t first = 0; first < file.count; first += per_block) {
    const std::uint32_t left = file.count - first;
    const std::uint32_t records = left < per_block ? left : per_block;
    const std::size_t wanted = std::size_t{records} * file.record_length;
    const std::uint64_t offset = file.data_start + std::uint64_t{first} * file.record_length;
    std::size_t got = 0;
    if (platform->read_at(file.handle, offset, block, wanted, &got) != FILE_OK || got != wanted) {
      std::snprintf(error, error_size, "%s: reading failed at record %lu", path,
                    static_cast<unsigned long>(first + 1));
      return REPORT_READ_FAILED;
    }
    count_images(block, records, file.record_length);
  }
  return REPORT_OK;
}

}  // namespace

int count_visitor_file(const char* path, char* error, std::size_t error_size) {
  OpenVisitorFile file = {};
  int result = open_visitor_file(path, &file, error, error_size);
  if (result == REPORT_OK) result = count_records(path, file, error, error_size);
  if (file.handle != NO_FILE && file.handle != INVALID_FILE) {
    (void)platform->close_file(file.handle);
  }
  if (result == REPORT_OK) ++visit_figures.file_count;
  return result;
}
