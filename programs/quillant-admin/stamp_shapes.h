// The shapes the programs stamp DATE and TIME in.
#pragma once

// YYYY/MM/DD with a month 01-12 and a day 01-31, in the 10 bytes at `at`.
[[nodiscard]] bool date_shaped(const unsigned char* at);
// HH:MM:SS within a day, in the 8 bytes at `at`.
[[nodiscard]] bool time_shaped(const unsigned char* at);
