// The report's output: pieces gathered in a 64 KiB buffer and handed to the
// sink whenever it fills. A refusal is kept, so the writers need not check
// each piece. Internal to engine/report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/report/report.h"
#include "engine/report/utf8_text.h"

void begin_output(ReportSink sink);
void put(std::string_view text);
void put_number(std::uint64_t value);
// A count of tenths as a decimal with one place: 123 -> "12.3".
void put_tenths(std::uint64_t tenths);
constexpr std::size_t NUMBER_TEXT_SIZE = 20;
// Writes the decimal digits of value into out; returns how many.
std::size_t format_number(std::uint64_t value, char* out);
// Text for HTML: & < > " as references, other bytes below 0x20 and 0x7F as
// blanks, bytes from 0x80 as the Latin-1 characters they stand for. A name's
// valid UTF-8 is written as it stands (its controls, U+0080 to U+009F, as blanks).
void put_html_text(std::string_view text, TextEncoding encoding = TextEncoding::LATIN1);
// A JSON string, quotes included, by the one writer (json_string.h).
void put_json_string(std::string_view text, TextEncoding encoding = TextEncoding::LATIN1);
// Hands on what is left; false when the sink refused any piece.
[[nodiscard]] bool finish_output();
