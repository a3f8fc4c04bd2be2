// Checks of a visitor file's bytes after a request, for the hostile-input tests
// and the fuzz targets.
#pragma once

#include <string>
#include <string_view>

// Empty when file is a visitor file as the programs keep it: version 3, the
// seven descriptors of the visitor schema, header length + count x record
// length + 2 bytes, every record flagged live or deleted and holding only bytes
// that a record write lets through (0x20 to 0x7B), the end marker last.
// Otherwise what is wrong.
std::string visitor_file_fault(std::string_view file);

// Empty when after is what one request may leave of before (both sound files):
// the same descriptors, as many records or one more, and every record of
// before unchanged but at most one. Otherwise what is wrong.
std::string one_request_change_fault(std::string_view before, std::string_view after);
