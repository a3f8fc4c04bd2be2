#include "programs/quillant-admin/record_blocks.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr std::size_t BLOCK_SIZE = 1 << 20;
unsigned char block[BLOCK_SIZE];

}  // namespace

BlockWalk walk_record_blocks(const AdminFile& file, const FileLayout& layout,
                             std::uint64_t record_length, RecordBlockVisit* visit, void* context) {
  const std::uint64_t per_block = std::max<std::uint64_t>(1, BLOCK_SIZE / record_length);
  for (std::uint32_t record = 1; record <= layout.stored_counted;) {
    const std::uint64_t count =
        std::min<std::uint64_t>(per_block, layout.stored_counted - record + 1);
    const std::uint64_t offset = layout.data_start + (record - 1) * record_length;
    const auto size = static_cast<std::size_t>(count * record_length);
    std::size_t got = 0;
    if (!read_admin_bytes(file, offset, block, size, &got) || got < size) {
      return BlockWalk::READ_FAILED;
    }
    if (!visit(context, record, offset, block, count)) return BlockWalk::STOPPED;
    record += static_cast<std::uint32_t>(count);
  }
  return BlockWalk::DONE;
}
