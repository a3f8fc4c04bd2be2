/*
 * Judges visitor files by their bytes alone and reports the first fault found as text.
 * visitor_file_fault checks one file from header to records, each check making the later reads
 * possible. one_request_change_fault compares two files without checking their sizes, so both must
 * have passed the first function.
 */
#include "tests/support/visitor_file_check.h"

#include <cstdint>

#include "tests/support/visitor_layout.h"

namespace {

unsigned byte(std::string_view file, std::size_t at) {
  // Plain char may be signed, so without the cast bytes from 0x80 up would turn into huge values.
  return static_cast<unsigned char>(file[at]);
}

std::uint32_t count_of(std::string_view file) {
  return byte(file, 4) | byte(file, 5) << 8 | byte(file, 6) << 16 |
         static_cast<std::uint32_t>(byte(file, 7)) << 24;
}

std::string_view record_of(std::string_view file, std::uint32_t number) {
  return file.substr(VISITOR_DATA_START + (number - 1) * VISITOR_RECORD_LENGTH,
                     VISITOR_RECORD_LENGTH);
}

}  // namespace

std::string visitor_file_fault(std::string_view file) {
  // This has to come first: the checks below index the header up to byte 256 unconditionally.
  if (file.size() < VISITOR_EMPTY_SIZE) return "shorter than an empty file";
  if (byte(file, 0) != 3) return "version byte not 3";
  if ((byte(file, 8) | byte(file, 9) << 8) != VISITOR_DATA_START) return "header length changed";
  if ((byte(file, 10) | byte(file, 11) << 8) != VISITOR_RECORD_LENGTH) {
    return "record length changed";
  }
  for (std::size_t i = 0; i < VISITOR_FIELD_COUNT; ++i) {
    const std::string_view descriptor = file.substr(32 + 32 * i, 32);
    const std::string name = VISITOR_NAMES[i];
    if (descriptor.substr(0, name.size()) != name || descriptor[11] != 'C' ||
        byte(descriptor, 16) != VISITOR_WIDTHS[i]) {
      return "descriptor " + std::to_string(i + 1) + " changed";
    }
  }
  if (byte(file, VISITOR_DATA_START - 1) != 0x0D) return "header terminator changed";
  const std::uint64_t count = count_of(file);
  // Computed in 64 bits so that a huge count can't wrap round to a matching size. A count of 2
  // needs 257 + 438 + 2 = 697 bytes. Equality here also keeps every record read below inside the
  // file.
  const std::uint64_t expected =
      VISITOR_DATA_START + count * VISITOR_RECORD_LENGTH + VISITOR_END_MARKER.size();
  if (file.size() != expected) {
    return "size " + std::to_string(file.size()) + " for a count of " + std::to_string(count);
  }
  if (file.substr(file.size() - 2) != VISITOR_END_MARKER) return "end marker missing";
  for (std::uint32_t number = 1; number <= count; ++number) {
    const std::string_view record = record_of(file, number);
    if (record[0] != ' ' && record[0] != '*') {
      return "record " + std::to_string(number) + " has flag byte " +
             std::to_string(byte(record, 0));
    }
    // Starts after the flag byte, whose deleted mark '*' and live blank were checked above.
    for (std::size_t i = 1; i < record.size(); ++i) {
      if (byte(record, i) < 0x20 || byte(record, i) > 0x7B) {
        return "record " + std::to_string(number) + " holds byte " +
               std::to_string(byte(record, i));
      }
    }
  }
  return {};
}

std::string one_request_change_fault(std::string_view before, std::string_view after) {
  // The first 12 bytes are left out because the update date and count may change with a request.
  // The header and record lengths among them are already fixed by visitor_file_fault.
  if (before.substr(12, VISITOR_DATA_START - 12) != after.substr(12, VISITOR_DATA_START - 12)) {
    return "descriptors changed";
  }
  const std::uint32_t old_count = count_of(before), new_count = count_of(after);
  // Ruling out a smaller count first means that each old record number also exists in after.
  if (new_count != old_count && new_count != old_count + 1) {
    return "count went from " + std::to_string(old_count) + " to " + std::to_string(new_count);
  }
  std::uint32_t changed = 0;
  // Only the old records are compared, so going from 3 to 4 checks records 1 to 3 and the added
  // one doesn't count as a change.
  for (std::uint32_t number = 1; number <= old_count; ++number) {
    if (record_of(before, number) != record_of(after, number)) ++changed;
  }
  if (changed > 1) return std::to_string(changed) + " records changed";
  return {};
}
