#include "tests/support/visitor_file_check.h"

#include <cstdint>

namespace {

constexpr std::size_t HEADER_LENGTH = 257;
constexpr std::size_t RECORD_LENGTH = 219;
constexpr std::size_t FIELD_COUNT = 7;
constexpr const char* NAMES[FIELD_COUNT] = {"DATE", "TIME",  "HOST",   "ADDRESS",
                                            "USER", "IDENT", "BROWSER"};
constexpr unsigned WIDTHS[FIELD_COUNT] = {10, 8, 40, 40, 40, 40, 40};

unsigned byte(std::string_view file, std::size_t at) {
  return static_cast<unsigned char>(file[at]);
}

std::uint32_t count_of(std::string_view file) {
  return byte(file, 4) | byte(file, 5) << 8 | byte(file, 6) << 16 |
         static_cast<std::uint32_t>(byte(file, 7)) << 24;
}

std::string_view record_of(std::string_view file, std::uint32_t number) {
  return file.substr(HEADER_LENGTH + (number - 1) * RECORD_LENGTH, RECORD_LENGTH);
}

}  // namespace

std::string visitor_file_fault(std::string_view file) {
  if (file.size() < HEADER_LENGTH + 2) return "shorter than an empty file";
  if (byte(file, 0) != 3) return "version byte not 3";
  if ((byte(file, 8) | byte(file, 9) << 8) != HEADER_LENGTH) return "header length changed";
  if ((byte(file, 10) | byte(file, 11) << 8) != RECORD_LENGTH) return "record length changed";
  for (std::size_t i = 0; i < FIELD_COUNT; ++i) {
    const std::string_view descriptor = file.substr(32 + 32 * i, 32);
    const std::string name = NAMES[i];
    if (descriptor.substr(0, name.size()) != name || descriptor[11] != 'C' ||
        byte(descriptor, 16) != WIDTHS[i]) {
      return "descriptor " + std::to_string(i + 1) + " changed";
    }
  }
  if (byte(file, HEADER_LENGTH - 1) != 0x0D) return "header terminator changed";
  const std::uint64_t count = count_of(file);
  const std::uint64_t expected = HEADER_LENGTH + count * RECORD_LENGTH + 2;
  if (file.size() != expected) {
    return "size " + std::to_string(file.size()) + " for a count of " + std::to_string(count);
  }
  if (byte(file, file.size() - 2) != 0x0D || byte(file, file.size() - 1) != 0x1A) {
    return "end marker missing";
  }
  for (std::uint32_t number = 1; number <= count; ++number) {
    const std::string_view record = record_of(file, number);
    if (record[0] != ' ' && record[0] != '*') {
      return "record " + std::to_string(number) + " has flag byte " +
             std::to_string(byte(record, 0));
    }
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
  if (before.substr(12, HEADER_LENGTH - 12) != after.substr(12, HEADER_LENGTH - 12)) {
    return "descriptors changed";
  }
  const std::uint32_t old_count = count_of(before), new_count = count_of(after);
  if (new_count != old_count && new_count != old_count + 1) {
    return "count went from " + std::to_string(old_count) + " to " + std::to_string(new_count);
  }
  std::uint32_t changed = 0;
  for (std::uint32_t number = 1; number <= old_count; ++number) {
    if (record_of(before, number) != record_of(after, number)) ++changed;
  }
  if (changed > 1) return std::to_string(changed) + " records changed";
  return {};
}
