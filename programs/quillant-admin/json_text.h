// Texts of the check report as JSON strings: bytes read as Latin-1, written as UTF-8.
#pragma once

#include <string>
#include <string_view>

// Appends a JSON string (quotes included) of bytes read as Latin-1.
void append_json_string(std::string* out, std::string_view bytes);
