// Where records lie (their start, the seek limit, the schema's record size), and
// scans over many records: one read call brings in a block of records, so a
// search over a large file costs about what reading the file once costs.
#include <algorithm>
#include <cstring>

#include "engine/storage/database.h"

namespace {

constexpr std::size_t BLOCK_BYTES = 1 << 20;
unsigned char block[BLOCK_BYTES];

}  // namespace

std::size_t schema_record_size(std::size_t slot) {
  const DatabaseSlot& database = database_slots[slot];
  std::size_t size = 1;
  for (std::size_t i = 0; i < database.field_count; ++i) size += database.fields[i].width;
  return size;
}

std::uint64_t record_start(std::size_t slot, std::uint32_t record) {
  const DatabaseSlot& database = database_slots[slot];
  if (record == 0) return SEEK_LIMIT;
  return database.data_start + std::uint64_t{record - 1} * database.record_length;
}

bool beyond_seek_limit(std::size_t slot, std::uint32_t record) {
  return record_start(slot, record) >= SEEK_LIMIT;
}

void load_record_image(std::size_t slot, const unsigned char* image, std::size_t available) {
  DatabaseSlot& database = database_slots[slot];
  // Past the end of the file the flag stays and the values read as empty.
  if (available > 0) database.deletion_flag = image[0];
  std::size_t at = 1;
  for (std::size_t i = 0; i < database.field_count; ++i) {
    FieldSpec& field = database.fields[i];
    const std::size_t present =
        available > at ? std::min<std::size_t>(available - at, field.width) : 0;
    std::memcpy(field.value, image + at, present);
    std::memset(field.value + present, 0, field.width + 1 - present);
    std::size_t length = strnlen(field.value, field.width);
    while (length > 0 && field.value[length - 1] == ' ') --length;
    field.value[length] = '\0';
    at += field.width;
  }
}

int scan_record_run(std::size_t slot, std::uint32_t first, std::uint32_t last, bool descending,
                    RecordVisitor visit, void* context, std::uint32_t* stopped_at) {
  DatabaseSlot& database = database_slots[slot];
  *stopped_at = 0;
  const std::size_t image_size = schema_record_size(slot);
  const std::uint64_t stride = database.record_length;
  // The last record of a block needs its whole image even when records are shorter.
  const std::uint64_t tail = image_size > stride ? image_size - stride : 0;
  const std::uint64_t per_block =
      stride == 0 ? 1 : std::max<std::uint64_t>(1, (BLOCK_BYTES - tail) / stride);
  std::uint64_t remaining = std::uint64_t{last} - first + 1;
  while (remaining > 0) {
    // Records that would start beyond the seek limit fail as seek_record fails them.
    std::uint64_t count = std::min(remaining, per_block);
    std::uint32_t low = descending ? static_cast<std::uint32_t>(last - (count - 1)) : first;
    const std::uint64_t low_start = record_start(slot, low);
    const std::uint64_t high_start = low_start + (count - 1) * stride;
    if (high_start >= SEEK_LIMIT) {
      if (descending || low_start >= SEEK_LIMIT) {
        *stopped_at = descending ? static_cast<std::uint32_t>(low + count - 1) : low;
        return FILE_FAILED;
      }
      count = (SEEK_LIMIT - 1 - low_start) / stride + 1;
    }
    const std::uint32_t high = static_cast<std::uint32_t>(low + (count - 1));
    const std::uint64_t start = low_start;
    const std::size_t wanted = static_cast<std::size_t>(count * stride + tail);
    std::size_t got = 0;
    if (platform->read_at(database.handle, start, block, wanted, &got) != FILE_OK) {
      *stopped_at = descending ? high : low;
      return FILE_FAILED;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t index = descending ? count - 1 - i : i;
      const std::uint64_t offset = index * stride;
      const std::size_t available =
          got > offset ? static_cast<std::size_t>(std::min<std::uint64_t>(got - offset, image_size))
                       : 0;
      const std::uint32_t record = static_cast<std::uint32_t>(low + index);
      if (visit(context, record, block + offset, available)) {
        *stopped_at = record;
        return FILE_OK;
      }
    }
    remaining -= count;
    if (descending) {
      last = low - 1;
    } else {
      first = high + 1;
    }
  }
  return FILE_OK;
}
