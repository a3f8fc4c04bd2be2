// Reading a record number from the form: number reader within 10, then the
// 32-bit conversion, so a negative entry lands beyond any record count.
#pragma once

#include <cstdint>

[[nodiscard]] bool read_record_number(const char* name, std::uint32_t* number);
