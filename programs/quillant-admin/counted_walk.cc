// The counted records stored whole, walked in blocks through the programs' own
// walk, and the block buffer the tool's passes share.
#include <algorithm>

#include "engine/storage/record_walk.h"
#include "programs/quillant-admin/file_check.h"
#include "programs/quillant-admin/progress.h"

// Walks a range of counted records block by block and calls the visitor with each block's first
// record number, file offset and images. Both public walks go through walk_counted, which wraps
// the caller's visitor in a CountedWalk and reports how the walk ended. walk_counted_records reads
// into this one shared buffer, so two such walks must not overlap; walk_counted_part takes the
// caller's buffer and can run in several threads.
unsigned char admin_block[ADMIN_BLOCK_SIZE];

namespace {

struct CountedWalk {
  const AdminFile* file;
  const VisitorLayout* layout;
  RecordBlockVisit* visit;
  void* context;
  BlockWalk outcome;
  bool show_progress;
};

bool visit_whole_block(void* context, std::uint32_t first, const unsigned char* images,
                       std::uint32_t count, std::size_t stored) {
  CountedWalk& walk = *static_cast<CountedWalk*>(context);
  if (walk.show_progress) note_progress(stored, walk.file->size);
  const std::uint64_t stride = walk.layout->record_length;
  // A file cut short since its layout was read: the records counted whole are not.
  if (stored < (count - 1) * stride + std::min<std::uint64_t>(stride, walk.layout->image_size)) {
    walk.outcome = BlockWalk::READ_FAILED;
    return true;
  }
  // Record numbers start at 1, so record 1 lies at data_start itself.
  const std::uint64_t offset = walk.layout->data_start + std::uint64_t{first - 1} * stride;
  if (!walk.visit(walk.context, first, offset, images, count)) {
    // Returning true ends the walk in either case; outcome keeps the reason.
    walk.outcome = BlockWalk::STOPPED;
    return true;
  }
  return false;
}

[[nodiscard]] BlockWalk walk_counted(const AdminFile& file, const VisitorLayout& layout,
                                     std::uint32_t first, std::uint32_t last, unsigned char* buffer,
                                     std::size_t size, bool show_progress, RecordBlockVisit* visit,
                                     void* context) {
  // A file with no whole records gives the range 1 to 0, which is done without a read.
  if (first > last) return BlockWalk::DONE;
  CountedWalk walk = {&file, &layout, visit, context, BlockWalk::DONE, show_progress};
  const BlockRoom room = one_buffer(buffer, size);
  std::uint32_t stopped_at = 0;
  if (walk_record_blocks(file.handle, layout, first, last, false, visit_whole_block, &walk,
                         &stopped_at, &room) != FILE_OK) {
    return BlockWalk::READ_FAILED;
  }
  return walk.outcome;
}

}  // namespace

BlockWalk walk_counted_records(const AdminFile& file, const VisitorLayout& layout,
                               RecordBlockVisit* visit, void* context, std::size_t block_size) {
  return walk_counted(file, layout, 1, layout.whole, admin_block,
                      std::min(block_size, sizeof admin_block), true, visit, context);
}

BlockWalk walk_counted_part(const AdminFile& file, const VisitorLayout& layout, std::uint32_t first,
                            std::uint32_t last, unsigned char* buffer, std::size_t size,
                            RecordBlockVisit* visit, void* context) {
  // No progress is noted here: with parts walked side by side, that is left to the caller.
  return walk_counted(file, layout, first, last, buffer, size, false, visit, context);
}
