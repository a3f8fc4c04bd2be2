/*
 * Reads and builds visitor files as plain byte strings, with offsets taken from the layout
 * constants and not from the engine. The stored_* functions find a record by its number and split
 * it into raw fields, which shown() trims for comparison with a page. build_visitor_file works the
 * other way: header, descriptors, records and end marker are laid down in file order, and the cuts
 * a shape asks for come after the part they shorten.
 */
#include "tests/support/visitor_file.h"

#include <algorithm>
#include <cstring>

namespace {

// Lowest byte first: 353 in two bytes becomes 0x61 0x01. The bytes must already exist, since this
// overwrites and never extends.
void put_little_endian(std::string& bytes, std::size_t at, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

std::uint32_t stored_count(const std::string& file) {
  // A file too short to hold the count reads as zero records.
  if (file.size() < 8) return 0;
  return static_cast<unsigned char>(file[4]) | static_cast<unsigned char>(file[5]) << 8 |
         static_cast<unsigned char>(file[6]) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(file[7])) << 24;
}

StoredRecord stored_record(const std::string& file, std::uint32_t number) {
  return stored_record_of(file, number, VISITOR_FIELD_COUNT);
}

StoredRecord stored_wide_record(const std::string& file, std::uint32_t number) {
  return stored_record_of(file, number, WIDE_VISITOR_FIELD_COUNT);
}

StoredRecord stored_record_of(const std::string& file, std::uint32_t number, std::size_t fields) {
  const bool wide = fields == WIDE_VISITOR_FIELD_COUNT;
  const std::size_t length = wide ? WIDE_VISITOR_RECORD_LENGTH : VISITOR_RECORD_LENGTH;
  StoredRecord record;
  // Numbers start at 1: record 2 of a seed file begins at 257 + 219 = 476.
  std::size_t offset = (wide ? WIDE_VISITOR_DATA_START : VISITOR_DATA_START) + (number - 1) * length;
  // A record not wholly inside the file comes back without fields, so callers check the field
  // count before indexing.
  if (offset + length > file.size()) return record;
  record.flag = file[offset++];
  for (std::size_t i = 0; i < fields; ++i) {
    // The wide table's first seven widths equal the seed's, so it serves both layouts.
    const std::size_t width = WIDE_VISITOR_WIDTHS[i];
    record.fields.push_back(file.substr(offset, width));
    offset += width;
  }
  return record;
}

ShownRecord StoredRecord::shown() const {
  if (fields.size() < 7) return {};
  return {trimmed(fields[0]), trimmed(fields[1]), trimmed(fields[2]), trimmed(fields[3]),
          trimmed(fields[4]), trimmed(fields[5]), trimmed(fields[6])};
}

std::string build_visitor_file(const std::vector<StoredRecord>& records,
                               const VisitorFileShape& shape) {
  const std::size_t field_count = shape.widths.size();
  // The 1 is the flag byte; the seven seed widths add 218, giving 219.
  std::size_t record_size = 1;
  for (std::size_t width : shape.widths) record_size += width;
  const std::size_t record_length =
      shape.record_length < 0 ? record_size : static_cast<std::size_t>(shape.record_length);
  // A 32-byte header, 32 bytes per field and the terminator: 257 for seven fields, 353 for ten.
  const std::size_t header_length = 32 + 32 * field_count + 1;
  std::string file(header_length, '\0');
  file[0] = '\x03';
  file[1] = 97, file[2] = 3, file[3] = 3;  // last update 1997/03/03
  const long count = shape.count < 0 ? static_cast<long>(records.size()) : shape.count;
  put_little_endian(file, 4, static_cast<std::uint32_t>(count), 4);
  put_little_endian(file, 8, static_cast<std::uint32_t>(header_length), 2);
  put_little_endian(file, 10, static_cast<std::uint32_t>(record_length), 2);
  for (std::size_t i = 0; i < field_count; ++i) {
    std::string descriptor(32, '\0');
    // Fields past the seventh get a name only when there are exactly ten; with eight widths the
    // last stays nameless.
    if (i < VISITOR_FIELD_COUNT || (field_count == WIDE_VISITOR_FIELD_COUNT)) {
      descriptor.replace(0, std::strlen(WIDE_VISITOR_NAMES[i]), WIDE_VISITOR_NAMES[i]);
    }
    descriptor[11] = 'C';
    put_little_endian(descriptor, 16, static_cast<std::uint32_t>(shape.widths[i]), 2);
    file.replace(32 + 32 * i, 32, descriptor);
  }
  file[header_length - 1] = '\x0D';
  for (const StoredRecord& record : records) {
    std::string image(1, record.flag);
    for (std::size_t i = 0; i < field_count; ++i) {
      std::string value = i < record.fields.size() ? record.fields[i] : "";
      value.resize(shape.widths[i], ' ');
      image += value;
    }
    image.resize(record_length, ' ');
    file += image;
  }
  if (shape.last_record_bytes >= 0 && !records.empty()) {
    // Takes off the whole last record, then gives back the bytes asked for. The header's count is
    // already written and stays.
    file.resize(file.size() - record_length +
                std::min(record_length, static_cast<std::size_t>(shape.last_record_bytes)));
  }
  file += shape.end_marker;
  // Done last, so it counts from the file's start and can cut into the header. The minimum keeps
  // it from lengthening the file.
  if (shape.file_bytes >= 0) file.resize(std::min(file.size(), static_cast<std::size_t>(shape.file_bytes)));
  return file;
}
