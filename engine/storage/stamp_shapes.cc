// The shapes the programs stamp DATE and TIME in, which tell a record an append
// wrote from other bytes.
#include <cstddef>

#include "engine/storage/database.h"

namespace {

[[nodiscard]] bool digits(const unsigned char* at, std::size_t count, unsigned* value) {
  *value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (at[i] < '0' || at[i] > '9') return false;
    *value = *value * 10 + (at[i] - '0');
  }
  return true;
}

}  // namespace

bool date_shaped(const unsigned char* at) {
  unsigned year, month, day;
  return digits(at, 4, &year) && at[4] == '/' && digits(at + 5, 2, &month) && at[7] == '/' &&
         digits(at + 8, 2, &day) && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

bool time_shaped(const unsigned char* at) {
  unsigned hour, minute, second;
  return digits(at, 2, &hour) && at[2] == ':' && digits(at + 3, 2, &minute) && at[5] == ':' &&
         digits(at + 6, 2, &second) && hour < 24 && minute < 60 && second < 60;
}
