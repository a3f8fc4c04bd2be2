// The header check, the layout under the header lock and the block walk that
// the viewer, the report and the operator's tool share.
#include "engine/storage/record_walk.h"

#include <algorithm>
#include <cstring>

#include "platform/ascii.h"

namespace {

constexpr std::size_t BLOCK_BYTES = 1 << 20;
unsigned char block[BLOCK_BYTES];

// As the programs match names: the stored name begins with the schema's, ignoring case.
[[nodiscard]] bool name_begins(const unsigned char* stored, const char* name) {
  for (; *name != '\0'; ++stored, ++name) {
    if (lower_ascii(static_cast<char>(*stored)) != lower_ascii(*name)) return false;
  }
  return true;
}

// Counted records that start before `end` (and that the seek limit lets be read).
std::uint32_t records_before(const VisitorLayout& layout, std::uint64_t end) {
  if (layout.record_length == 0) return end > layout.data_start ? layout.count : 0;
  if (end <= layout.data_start) return 0;
  const std::uint64_t starts = (end - layout.data_start - 1) / layout.record_length + 1;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(starts, layout.count));
}

}  // namespace

LayoutFault check_layout_bytes(const unsigned char* header, std::size_t got, std::uint64_t size,
                               VisitorLayout* layout) {
  *layout = {};
  layout->size = size;
  if (got == 0 || header[VERSION_OFFSET] != DBF_VERSION) return LayoutFault::VERSION;
  if (got < HEADER_SIZE) return LayoutFault::SHORT_HEADER;
  // Bytes the file does not hold read as zero, which no schema name begins with.
  unsigned char descriptor[DESCRIPTOR_SIZE];
  for (std::size_t i = 0; i < FIELD_COUNT; ++i) {
    const std::size_t at = HEADER_SIZE + DESCRIPTOR_SIZE * i;
    std::memset(descriptor, 0, sizeof descriptor);
    if (got > at) std::memcpy(descriptor, header + at, std::min(got - at, DESCRIPTOR_SIZE));
    if (!name_begins(descriptor, VISITOR_SCHEMA[i].name)) return LayoutFault::DESCRIPTORS;
  }
  layout->count = read_u32(header + COUNT_OFFSET);
  layout->header_length = read_u16(header + HEADER_LENGTH_OFFSET);
  layout->record_length = read_u16(header + RECORD_LENGTH_OFFSET);
  layout->stored = records_before(*layout, size);
  layout->whole = size >= SCHEMA_RECORD_SIZE ? records_before(*layout, size - SCHEMA_RECORD_SIZE + 1)
                                             : 0;
  return LayoutFault::NONE;
}

LayoutRead read_visitor_layout(FileHandle file, bool lock, VisitorLayout* layout,
                               LayoutFault* fault) {
  *fault = LayoutFault::NONE;
  bool locked = false;
  if (lock) {
    // A handle that cannot take a lock (opened to read only) reads as it stands:
    // the counted records are whole whenever the count is read.
    const LockResult result = wait_for_lock(file, 0, HEADER_SIZE);
    if (result == LockResult::LOCK_BUSY) return LayoutRead::LOCK_BUSY;
    locked = result == LockResult::LOCK_TAKEN;
  }
  unsigned char header[LAYOUT_BYTES];
  std::uint64_t size = 0;
  std::size_t got = 0;
  const bool read = platform->seek(file, SeekOrigin::END, 0, 0, &size) == FILE_OK &&
                    platform->read_at(file, 0, header, sizeof header, &got) == FILE_OK;
  if (locked) (void)platform->unlock_range(file, 0, HEADER_SIZE);
  if (!read) return LayoutRead::READ_FAILED;
  *fault = check_layout_bytes(header, got, size, layout);
  return *fault == LayoutFault::NONE ? LayoutRead::READ : LayoutRead::NOT_VISITOR_FILE;
}

int walk_record_blocks(FileHandle file, const VisitorLayout& layout, std::uint32_t first,
                       std::uint32_t last, bool descending, RecordBlockVisitor visit,
                       void* context, std::uint32_t* stopped_at, const BlockRoom* room) {
  *stopped_at = 0;
  const std::uint64_t stride = layout.record_length;
  const std::uint64_t room_bytes = room != nullptr ? room->size : BLOCK_BYTES;
  // The last record of a block needs its whole image even when records are shorter.
  const std::uint64_t tail = SCHEMA_RECORD_SIZE > stride ? SCHEMA_RECORD_SIZE - stride : 0;
  // A record length of 0 puts every record on the same bytes: blocks still end.
  const std::uint64_t per_block =
      stride == 0 ? std::max<std::uint64_t>(1, room_bytes / 8)
                  : std::max<std::uint64_t>(1, (room_bytes - tail) / stride);
  auto start_of = [&](std::uint32_t record) {
    return layout.data_start + std::uint64_t{record - 1} * stride;
  };
  std::uint64_t remaining = std::uint64_t{last} - first + 1;
  while (remaining > 0) {
    std::uint64_t count = std::min(remaining, per_block);
    const std::uint32_t low = descending ? static_cast<std::uint32_t>(last - (count - 1)) : first;
    const std::uint64_t low_start = start_of(low);
    // Records that would start beyond the seek limit fail as a seek to them fails.
    if (low_start + (count - 1) * stride >= SEEK_LIMIT) {
      if (descending || low_start >= SEEK_LIMIT) {
        *stopped_at = descending ? static_cast<std::uint32_t>(low + count - 1) : low;
        return FILE_FAILED;
      }
      count = (SEEK_LIMIT - 1 - low_start) / stride + 1;
    }
    const auto high = static_cast<std::uint32_t>(low + (count - 1));
    const auto wanted = static_cast<std::size_t>((count - 1) * stride + SCHEMA_RECORD_SIZE);
    std::size_t got = 0;
    unsigned char* const bytes = room != nullptr ? room->next(room->context) : block;
    if (platform->read_at(file, low_start, bytes, wanted, &got) != FILE_OK) {
      *stopped_at = descending ? high : low;
      return FILE_FAILED;
    }
    if (got < wanted) std::memset(bytes + got, 0, wanted - got);
    if (visit(context, low, bytes, static_cast<std::uint32_t>(count), got)) {
      *stopped_at = low;
      return FILE_OK;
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
