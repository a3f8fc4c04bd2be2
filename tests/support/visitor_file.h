// The visitor file's bytes read directly, to check what the programs stored,
// and built directly, for files the programs would never write themselves.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/expected_pages.h"
#include "tests/support/visitor_layout.h"

struct StoredRecord {
  char flag = ' ';
  std::vector<std::string> fields;  // raw stored widths, blanks kept
  // As the pages show it: trailing blanks removed.
  ShownRecord shown() const;
};

std::uint32_t stored_count(const std::string& file);
StoredRecord stored_record(const std::string& file, std::uint32_t number);
// Record `number` of a wide file: ten fields from byte 353, 753 bytes apart.
StoredRecord stored_wide_record(const std::string& file, std::uint32_t number);
// fields: VISITOR_FIELD_COUNT (seed) or WIDE_VISITOR_FIELD_COUNT.
StoredRecord stored_record_of(const std::string& file, std::uint32_t number, std::size_t fields);

// How a built file departs from what the programs write: other stored widths
// (the names stay the schema's; ten widths name the wide layout's ten fields), another record length or count in the header,
// a last record cut short, another end or none, a file cut anywhere.
struct VisitorFileShape {
  std::vector<std::size_t> widths{std::begin(VISITOR_WIDTHS), std::end(VISITOR_WIDTHS)};
  long record_length = -1;                     // -1: the flag and the widths
  long count = -1;                             // -1: the records given
  std::string end_marker{VISITOR_END_MARKER};  // what follows the records
  long last_record_bytes = -1;  // -1: whole; else the last record stops after these bytes
  long file_bytes = -1;         // -1: all of it; else the file stops after these bytes
};
// Each record is stored as its flag, then its fields cut or padded to their
// widths, cut or padded with blanks to the record length. The header's last
// update is 1997/03/03, as TEST_CLOCK stamps it.
std::string build_visitor_file(const std::vector<StoredRecord>& records,
                               const VisitorFileShape& shape = {});
