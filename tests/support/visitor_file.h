// Reading the visitor file's bytes directly, to check what the programs stored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/expected_pages.h"

struct StoredRecord {
  char flag = ' ';
  std::vector<std::string> fields;  // raw stored widths, blanks kept
  // As the pages show it: trailing blanks removed.
  ShownRecord shown() const;
};

std::uint32_t stored_count(const std::string& file);
StoredRecord stored_record(const std::string& file, std::uint32_t number);
