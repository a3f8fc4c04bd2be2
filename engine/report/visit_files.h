// One visitor file counted into the figures. Internal to engine/report.
#pragma once

#include <cstddef>

// Adds every record of the file at path to visit_figures; on failure returns
// the report result and puts "PATH: what is wrong" into error.
[[nodiscard]] int count_visitor_file(const char* path, char* error, std::size_t error_size);
