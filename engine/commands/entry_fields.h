// Reading the five entry fields of the entry form, shared by NEW and MODIFY.
#pragma once

#include <cstddef>

// Reads every entry field, then checks them in order: false (status "Form
// Invalid") when one is missing; an empty one becomes "No Entry".
[[nodiscard]] bool read_entry_fields(std::size_t slot);
