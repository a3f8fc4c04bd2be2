#include "tests/support/visitor_file.h"

namespace {

constexpr std::size_t HEADER_LENGTH = 257;
constexpr std::size_t RECORD_LENGTH = 219;
constexpr std::size_t WIDTHS[] = {10, 8, 40, 40, 40, 40, 40};

std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

std::uint32_t stored_count(const std::string& file) {
  if (file.size() < 8) return 0;
  return static_cast<unsigned char>(file[4]) | static_cast<unsigned char>(file[5]) << 8 |
         static_cast<unsigned char>(file[6]) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(file[7])) << 24;
}

StoredRecord stored_record(const std::string& file, std::uint32_t number) {
  StoredRecord record;
  std::size_t offset = HEADER_LENGTH + (number - 1) * RECORD_LENGTH;
  if (offset + RECORD_LENGTH > file.size()) return record;
  record.flag = file[offset++];
  for (std::size_t width : WIDTHS) {
    record.fields.push_back(file.substr(offset, width));
    offset += width;
  }
  return record;
}

ShownRecord StoredRecord::shown() const {
  if (fields.size() != 7) return {};
  return {trimmed(fields[0]), trimmed(fields[1]), trimmed(fields[2]), trimmed(fields[3]),
          trimmed(fields[4]), trimmed(fields[5]), trimmed(fields[6])};
}
