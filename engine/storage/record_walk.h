// The one reader of the visitor file for every program: what a visitor file is
// and where its records start, decided from the header bytes alone; the layout
// read under the header lock; records walked in blocks, forward or backward.
// Nothing here logs: each answers a code that its caller words.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/storage/database.h"
#include "platform/platform.h"
#include "profiles/schema.h"

// The schema's header length (header, one descriptor a field, terminator) and the
// bytes of one record (flag and every field's width).
constexpr std::uint32_t SCHEMA_DATA_START =
    static_cast<std::uint32_t>(HEADER_SIZE + DESCRIPTOR_SIZE * FIELD_COUNT + 1);
constexpr std::uint32_t SCHEMA_RECORD_SIZE = [] {
  std::uint32_t size = 1;
  for (const SchemaEntry& entry : VISITOR_SCHEMA) size += entry.width;
  return size;
}();

inline std::uint32_t read_u16(const unsigned char* at) {
  return at[0] | (static_cast<std::uint32_t>(at[1]) << 8);
}
inline std::uint32_t read_u32(const unsigned char* at) {
  return read_u16(at) | (read_u16(at + 2) << 16);
}
inline void write_u16(unsigned char* at, std::uint32_t value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}
inline void write_u32(unsigned char* at, std::uint32_t value) {
  write_u16(at, value);
  write_u16(at + 2, value >> 16);
}

// Why header bytes are not a visitor file. A header length or record length
// other than the schema's is no refusal: records start at the schema's header
// length and lie record_length apart whatever the header says.
enum class LayoutFault {
  NONE,
  SHORT_HEADER,  // fewer than 32 bytes, though the first is the version byte 3
  VERSION,       // the first byte is not 3 (an empty file too)
  DESCRIPTORS,   // a stored field name does not begin with the schema's name, ignoring case
};

struct VisitorLayout {
  std::uint64_t size = 0;           // of the file when the header was read
  std::uint32_t count = 0;          // the header's record count
  std::uint32_t record_length = 0;  // the header's: the distance between records
  std::uint32_t header_length = 0;  // the header's, not used to find records
  std::uint32_t data_start = SCHEMA_DATA_START;
  std::uint32_t stored = 0;  // counted records that start before the end of the file
  std::uint32_t whole = 0;   // counted records whose schema bytes all lie in the file
};

// The bytes the header check wants: header, the schema's descriptors, terminator.
constexpr std::size_t LAYOUT_BYTES = SCHEMA_DATA_START;

// Pure: `got` bytes of the file's start (at most LAYOUT_BYTES looked at) and its size.
[[nodiscard]] LayoutFault check_layout_bytes(const unsigned char* header, std::size_t got,
                                             std::uint64_t size, VisitorLayout* layout);

enum class LayoutRead {
  READ,       // *layout holds the file's layout
  NOT_VISITOR_FILE,  // *fault says why
  LOCK_BUSY,  // another program kept the header lock past the common wait
  READ_FAILED,
};
// The size and the header as they stand under the header lock (let go at once),
// so an append under way is never half seen; without `lock`, as they stand.
[[nodiscard]] LayoutRead read_visitor_layout(FileHandle file, bool lock, VisitorLayout* layout,
                                             LayoutFault* fault);

// Sees `count` record images, layout.record_length bytes apart, the first of them
// record `first`, in ascending order in memory. Each image has the schema's
// SCHEMA_RECORD_SIZE bytes; of the block only the first `stored` bytes come from
// the file, the rest read as zero (an empty value). Returns true to stop the walk.
using RecordBlockVisitor = bool (*)(void* context, std::uint32_t first,
                                    const unsigned char* images, std::uint32_t count,
                                    std::size_t stored);

// Room for the blocks of a walk that hands them on: each block is read into the
// buffer next(context) gives, of `size` bytes (room for one record image at
// least), which the walk never touches again.
struct BlockRoom {
  unsigned char* (*next)(void* context);
  void* context;
  std::size_t size;
};

// Visits records first..last (first <= last) in blocks of about a MiB (or of the
// room's size), one read call each, the blocks in descending order when asked.
// FILE_OK: *stopped_at is the first record of the block whose visit stopped the
// walk, else 0. FILE_FAILED (a read that failed, or a record from the seek limit
// on): nothing is logged, and *stopped_at is the first record in walk order not
// visited. Without a room, each block is read into one buffer of the walk's own.
[[nodiscard]] int walk_record_blocks(FileHandle file, const VisitorLayout& layout,
                                     std::uint32_t first, std::uint32_t last, bool descending,
                                     RecordBlockVisitor visit, void* context,
                                     std::uint32_t* stopped_at, const BlockRoom* room = nullptr);
