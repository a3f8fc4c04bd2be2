// Steps several commands share.
#pragma once

#include <cstddef>
#include <cstdint>

// A record number from the form: number reader within 10, then the 32-bit
// conversion, so a negative entry lands beyond any record count.
[[nodiscard]] bool read_record_number(const char* name, std::uint32_t* number);

// Opens the visitor file and checks that it holds records; on false the status
// says why and the file is closed.
[[nodiscard]] bool open_records(std::size_t slot);

// Stamps the value buffers with the date and time and appends them as a live
// record; on true the new record is current and the status "Ready", on false
// the status holds the storage error.
[[nodiscard]] bool append_stamped_record(std::size_t slot);
