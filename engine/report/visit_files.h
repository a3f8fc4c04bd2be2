// One visitor file counted into the figures. Internal to engine/report.
#pragma once

#include <cstddef>
#include <cstdint>

// Adds every record of the file at path to visit_figures; on failure returns
// the report result and puts "PATH: what is wrong" into error.
[[nodiscard]] int count_visitor_file(const char* path, char* error, std::size_t error_size);
// The day of the newest records: the latest good date among the last block of
// records of the last file that holds one; NO_DAY when none does. A file that
// cannot be read is passed over here: counting it names the fault.
[[nodiscard]] std::uint32_t newest_day(const char* const* paths, std::size_t count);
