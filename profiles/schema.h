// The visitor file's seven fields and its path, built into a slot per request.
#pragma once

#include <cstddef>

// Field positions of the visitor schema, in record order.
constexpr std::size_t DATE_FIELD = 0;
constexpr std::size_t TIME_FIELD = 1;
constexpr std::size_t HOST_FIELD = 2;
constexpr std::size_t ADDRESS_FIELD = 3;
constexpr std::size_t USER_FIELD = 4;
constexpr std::size_t IDENT_FIELD = 5;
constexpr std::size_t BROWSER_FIELD = 6;
constexpr std::size_t FIRST_ENTRY_FIELD = HOST_FIELD;  // DATE and TIME are always stamped

// Joins directory and a file name with the system's separator when the
// directory lacks one.
// Returns false when the result does not fit in size bytes.
[[nodiscard]] bool compose_path(char* out, std::size_t size, const char* drive,
                                const char* directory, const char* base_name,
                                const char* extension);

void setup_schema(std::size_t slot);
