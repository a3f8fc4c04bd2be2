/*
 * Feeds the counted records stored whole to a caller's visit, block by block, through the storage
 * walk. visit_whole_block stands between the two: it notes progress, checks that the block is all
 * there and works out its file offset. Returning true stops the storage walk, the reverse of the
 * caller's visit, so the reason is left in outcome.
 */
#include "programs/quillant-admin/record_blocks.h"

#include <algorithm>
#include <cstddef>

#include "engine/storage/record_walk.h"
#include "programs/quillant-admin/progress.h"

namespace {

struct ToolWalk {
  const AdminFile* file;
  const FileLayout* layout;
  RecordBlockVisit* visit;
  void* context;
  BlockWalk outcome;
};

bool visit_whole_block(void* context, std::uint32_t first, const unsigned char* images,
                       std::uint32_t count, std::size_t stored) {
  ToolWalk& walk = *static_cast<ToolWalk*>(context);
  note_progress(stored, walk.file->size);
  const std::uint64_t stride = walk.layout->record_length;
  // A file cut short since its layout was read: the records counted whole are not.
  if (stored < (count - 1) * stride + std::min<std::uint64_t>(stride, SCHEMA_RECORD_SIZE)) {
    walk.outcome = BlockWalk::READ_FAILED;
    return true;
  }
  // Records are numbered from 1, so record 3 starts two strides after data_start.
  const std::uint64_t offset = walk.layout->data_start + std::uint64_t{first - 1} * stride;
  if (!walk.visit(walk.context, first, offset, images, count)) {
    walk.outcome = BlockWalk::STOPPED;
    return true;
  }
  return false;
}

}  // namespace

BlockWalk walk_counted_records(const AdminFile& file, const FileLayout& layout,
                             RecordBlockVisit* visit, void* context) {
  if (layout.stored_counted == 0) return BlockWalk::DONE;
  VisitorLayout walked;
  walked.count = layout.count;
  walked.record_length = layout.record_length;
  walked.data_start = static_cast<std::uint32_t>(layout.data_start);
  ToolWalk walk = {&file, &layout, visit, context, BlockWalk::DONE};
  std::uint32_t stopped_at = 0;
  if (walk_record_blocks(file.handle, walked, 1, layout.stored_counted, false, visit_whole_block,
                         &walk, &stopped_at) != FILE_OK) {
    return BlockWalk::READ_FAILED;
  }
  return walk.outcome;
}
