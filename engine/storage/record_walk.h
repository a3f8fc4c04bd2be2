// The one reader of the visitor file for every program: what a visitor file is
// and where its records start, decided from the header bytes alone; the layout
// read, under the header lock when asked; records read and walked in blocks.
// Nothing here logs: each answers a code that its caller words.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/storage/database.h"
#include "platform/platform.h"

// Why header bytes are not a visitor file.
enum class LayoutFault {
  NONE,
  SHORT_HEADER,  // fewer than 32 bytes, though the first is the version byte 3
  VERSION,       // the first byte is not 3 (an empty file too)
  DESCRIPTORS,   // a stored field name does not begin with the schema's name, ignoring case
  CUT_HEADER,    // the file ends before the schema's header length: no place for a record
};

// What the read finds that differs from the schema, for a reader that puts it
// into words (check); offsets are the file's.
enum class LayoutFinding {
  SHORT_HEADER,      // value: the bytes the file holds
  VERSION,           // value: the version byte
  DESCRIPTOR,        // value: the field's index; bytes: its descriptor
  UNTERMINATED,      // no 0x0D ends the descriptors
  DESCRIPTOR_COUNT,  // value: the descriptors before the 0x0D
  HEADER_LENGTH,     // value: where the descriptors end; bytes: the header
  RECORD_LENGTH,
};
struct LayoutReport {
  LayoutFinding finding;
  std::uint64_t offset;
  std::uint32_t value;
  const unsigned char* bytes;
};
struct LayoutReporter {
  void (*found)(void* context, const LayoutReport& report);
  void* context;
};

// dBase allows 255 fields: the bytes that hold all their descriptors and the terminator.
constexpr std::size_t LAYOUT_BYTES = HEADER_SIZE + DESCRIPTOR_SIZE * 255 + 1;

// Pure: `got` bytes of the file's start (at most LAYOUT_BYTES looked at) and its size.
[[nodiscard]] LayoutFault check_layout_bytes(const unsigned char* header, std::size_t got,
                                             std::uint64_t size, VisitorLayout* layout,
                                             const LayoutReporter* reporter = nullptr);

// stored, whole and end from layout's size, count, data start and record length:
// the one formula every reader and writer uses. The last whole record of records
// longer than the schema's may end short by their extra bytes, as an append of
// the schema's bytes leaves it.
void measure_records(VisitorLayout* layout);

// Counted records that start before `end` (and that the seek limit lets be read).
[[nodiscard]] std::uint32_t records_before(const VisitorLayout& layout, std::uint64_t end);

enum class LayoutRead {
  READ,              // *layout holds the file's layout
  NOT_VISITOR_FILE,  // *fault says why
  LOCK_BUSY,         // another program kept the header lock past the common wait
  SIZE_FAILED,       // the seek to the end failed
  READ_FAILED,
};
// The size and the header as they stand under the header lock (let go at once),
// so an append under way is never half seen; without `lock`, as they stand.
[[nodiscard]] LayoutRead read_visitor_layout(FileHandle file, bool lock, VisitorLayout* layout,
                                             LayoutFault* fault,
                                             const LayoutReporter* reporter = nullptr);

// Reads records first..first+count-1 (first >= 1, count >= 1) in one positioned
// read into `into`, which has room for (count - 1) * record_length +
// layout.image_size bytes: what the file does not hold reads as zero (an empty
// value). *stored: the bytes that came from the file. FILE_FAILED, reading
// nothing, for a record from the seek limit on or a read that failed.
[[nodiscard]] int read_records(FileHandle file, const VisitorLayout& layout, std::uint32_t first,
                               std::uint32_t count, unsigned char* into, std::size_t* stored);

// Sees `count` record images, layout.record_length bytes apart, the first of them
// record `first`, in ascending order in memory. Each image has the layout's
// image_size bytes; of the block only the first `stored` bytes come from
// the file, the rest read as zero (an empty value). Returns true to stop the walk.
using RecordBlockVisitor = bool (*)(void* context, std::uint32_t first, const unsigned char* images,
                                    std::uint32_t count, std::size_t stored);

// The caller's room for the blocks of a walk: each block is read into the buffer
// next(context) gives, of `size` bytes (room for one record image at least).
struct BlockRoom {
  unsigned char* (*next)(void* context);
  void* context;
  std::size_t size;
};
// One buffer for every block.
[[nodiscard]] BlockRoom one_buffer(unsigned char* buffer, std::size_t size);

// Visits records first..last (first <= last) in blocks as large as the room,
// one read_records each, the blocks in descending order when asked. FILE_OK:
// *stopped_at is the first record of the block whose visit stopped the walk,
// else 0. FILE_FAILED (a read that failed, or a record from the seek limit on):
// nothing is logged, and *stopped_at is the first record in walk order not visited.
[[nodiscard]] int walk_record_blocks(FileHandle file, const VisitorLayout& layout,
                                     std::uint32_t first, std::uint32_t last, bool descending,
                                     RecordBlockVisitor visit, void* context,
                                     std::uint32_t* stopped_at, const BlockRoom* room);
