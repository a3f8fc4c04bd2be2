// Where records lie (their start, the seek limit, the schema's record size), and
// scans over many records: one read call brings in a block of records, so a
// search over a large file costs about what reading the file once costs.
#include <algorithm>
#include <cstring>

#include "engine/storage/database.h"
#include "engine/storage/record_walk.h"

// Starts at 1 for the deletion flag in front of the fields: widths of 10 and 5 give 16.
std::size_t schema_record_size(std::size_t slot) {
  const DatabaseSlot& database = database_slots[slot];
  std::size_t size = 1;
  for (std::size_t i = 0; i < database.field_count; ++i) size += database.fields[i].width;
  return size;
}

std::uint64_t record_start(std::size_t slot, std::uint32_t record) {
  const DatabaseSlot& database = database_slots[slot];
  if (record == 0) return SEEK_LIMIT;
  return database.layout.data_start + std::uint64_t{record - 1} * database.layout.record_length;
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
    // Only bytes that were really read are copied: with 8 available, a first field of width 10
    // gets 7 of them and zeros for the rest, and later fields get none.
    const std::size_t present =
        available > at ? std::min<std::size_t>(available - at, field.width) : 0;
    std::memcpy(field.value, image + at, present);
    std::memset(field.value + present, 0, field.width + 1 - present);
    // The value ends at its first zero byte or at its width, then loses its trailing blanks, so a
    // field of blanks becomes an empty string.
    std::size_t length = strnlen(field.value, field.width);
    while (length > 0 && field.value[length - 1] == ' ') --length;
    field.value[length] = '\0';
    at += field.width;
  }
}

namespace {

struct RunVisit {
  RecordVisitor visit;
  void* context;
  bool descending;
  std::uint32_t record_length;
  std::uint32_t image_size;
  std::uint32_t stopped_at;
};

bool visit_block(void* context, std::uint32_t first, const unsigned char* images,
                 std::uint32_t count, std::size_t stored) {
  RunVisit& run = *static_cast<RunVisit*>(context);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t index = run.descending ? count - 1 - i : i;
    const std::size_t offset = std::size_t{index} * run.record_length;
    const std::size_t available =
        stored > offset ? std::min<std::size_t>(stored - offset, run.image_size) : 0;
    if (run.visit(run.context, first + index, images + offset, available)) {
      run.stopped_at = first + index;
      return true;
    }
  }
  return false;
}

}  // namespace

int scan_record_run(std::size_t slot, std::uint32_t first, std::uint32_t last, bool descending,
                    RecordVisitor visit, void* context, std::uint32_t* stopped_at) {
  const DatabaseSlot& database = database_slots[slot];
  // A search over a large file costs about one read call a MiB; without the room
  // for that, blocks that fit any stack.
  constexpr std::size_t BLOCK_BYTES = 1 << 20;
  unsigned char small_block[16 * 1024];
  auto* large_block = static_cast<unsigned char*>(platform->allocate(BLOCK_BYTES));
  const BlockRoom room = large_block != nullptr ? one_buffer(large_block, BLOCK_BYTES)
                                                : one_buffer(small_block, sizeof small_block);
  RunVisit run = {visit, context, descending, database.layout.record_length,
                  database.layout.image_size, 0};
  const int result = walk_record_blocks(database.handle, database.layout, first, last, descending,
                                        visit_block, &run, stopped_at, &room);
  platform->release(large_block);
  if (result == FILE_OK) *stopped_at = run.stopped_at;
  return result;
}
