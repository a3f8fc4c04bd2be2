// The one JSON string writer, for the report, the exports and the tool. A
// stored text's bytes are read as Latin-1, as the pages show them: each byte is
// the character of its own value, so any bytes a file holds make valid JSON.
// Characters from U+0080 up are written as UTF-8 (two bytes), the encoding RFC
// 8259 asks of JSON that systems exchange and the one the CSV export writes the
// same value in; the quote, the backslash, bytes below 0x20 and 0x7F are escaped.
// A name (utf8_text.h) has its valid UTF-8 passed through and any other byte
// escaped as the Latin-1 character it would be.
#pragma once

#include <cstddef>
#include <string_view>

#include "engine/report/utf8_text.h"

// The most one byte of text takes: \u00XX.
constexpr std::size_t JSON_BYTES_PER_BYTE = 6;

// Writes the string's characters, without its quotes, at out (room for
// JSON_BYTES_PER_BYTE a byte) and answers the end of what it wrote.
char* write_json_characters(char* out, std::string_view bytes,
                            TextEncoding encoding = TextEncoding::LATIN1);
// The same between quotes (room for two more bytes).
char* write_json_string(char* out, std::string_view bytes,
                        TextEncoding encoding = TextEncoding::LATIN1);
