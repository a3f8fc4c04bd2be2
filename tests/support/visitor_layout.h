// The visitor file's layout as the programs write it, written out on its own
// so that tests read and build its bytes without the storage code: a dBase III
// header, the seven character fields' descriptors, fixed-length records, the
// end marker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr std::size_t VISITOR_FIELD_COUNT = 7;
constexpr const char* VISITOR_NAMES[VISITOR_FIELD_COUNT] = {"DATE", "TIME",  "HOST",   "ADDRESS",
                                                            "USER", "IDENT", "BROWSER"};
constexpr std::size_t VISITOR_WIDTHS[VISITOR_FIELD_COUNT] = {10, 8, 40, 40, 40, 40, 40};

// The new visitor file's shape: header length, record length, empty file length.
constexpr std::size_t VISITOR_DATA_START = 257;
constexpr std::size_t VISITOR_RECORD_LENGTH = 219;
constexpr std::size_t VISITOR_EMPTY_SIZE = 259;
constexpr std::string_view VISITOR_END_MARKER{"\x0D\x1A", 2};

// A wide file: the seven, then PAGE, REFERRER and AGENT; records from its own header length.
constexpr std::size_t WIDE_VISITOR_FIELD_COUNT = 10;
constexpr const char* WIDE_VISITOR_NAMES[WIDE_VISITOR_FIELD_COUNT] = {
    "DATE", "TIME", "HOST", "ADDRESS", "USER", "IDENT", "BROWSER", "PAGE", "REFERRER", "AGENT"};
constexpr std::size_t WIDE_VISITOR_WIDTHS[WIDE_VISITOR_FIELD_COUNT] = {10, 8,  40,  40,  40,
                                                                       40, 40, 120, 160, 254};
constexpr std::size_t WIDE_VISITOR_DATA_START = 353;
constexpr std::size_t WIDE_VISITOR_RECORD_LENGTH = 753;

// Where field `field` (0 = DATE) of record `record` (from 1) starts in the file.
constexpr std::size_t visitor_field_at(std::uint32_t record, std::size_t field) {
  std::size_t at = VISITOR_DATA_START + (record - 1) * VISITOR_RECORD_LENGTH + 1;
  for (std::size_t i = 0; i < field; ++i) at += VISITOR_WIDTHS[i];
  return at;
}
