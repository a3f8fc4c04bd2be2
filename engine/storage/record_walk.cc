// The header check, the layout read and the block walk that the programs, the
// report and the operator's tool share.
#include "engine/storage/record_walk.h"

#include <algorithm>
#include <cstring>

#include "platform/ascii.h"

namespace {

// As the programs match names: the stored name begins with the schema's, ignoring case.
[[nodiscard]] bool name_begins(const unsigned char* stored, const char* name) {
  for (; *name != '\0'; ++stored, ++name) {
    if (lower_ascii(static_cast<char>(*stored)) != lower_ascii(*name)) return false;
  }
  return true;
}

// As the programs write them: the name ending where the schema's ends, type C, the width.
[[nodiscard]] bool descriptor_exact(const unsigned char* descriptor, const SchemaEntry& entry) {
  const std::size_t length = std::strlen(entry.name);
  for (std::size_t i = 0; i < NAME_FIELD_SIZE; ++i) {
    const char wanted = i < length ? lower_ascii(entry.name[i]) : '\0';
    if (lower_ascii(static_cast<char>(descriptor[i])) != wanted) return false;
  }
  return descriptor[TYPE_OFFSET] == 'C' && read_u16(descriptor + WIDTH_OFFSET) == entry.width;
}

struct Findings {
  const LayoutReporter* reporter;
  void report(LayoutFinding finding, std::uint64_t offset, std::uint32_t value,
              const unsigned char* bytes = nullptr) const {
    if (reporter != nullptr) reporter->found(reporter->context, {finding, offset, value, bytes});
  }
};

// A wide file names PAGE, REFERRER and AGENT in descriptors eight to ten. A file
// cut inside them is still wide as far as it holds their names, so that it is
// refused as cut in its header rather than taken for a seed file and written over.
[[nodiscard]] bool names_wide(const unsigned char* header, std::size_t got) {
  if (got <= HEADER_SIZE + DESCRIPTOR_SIZE * FIELD_COUNT) return false;
  for (std::size_t i = FIELD_COUNT; i < WIDE_FIELD_COUNT; ++i) {
    const std::size_t at = HEADER_SIZE + DESCRIPTOR_SIZE * i;
    const char* name = schema_entry(i).name;
    for (std::size_t j = 0; name[j] != '\0' && at + j < got; ++j) {
      if (lower_ascii(static_cast<char>(header[at + j])) != lower_ascii(name[j])) return false;
    }
  }
  return true;
}

// The descriptors from byte 32 to the 0x0D that ends them, against the layout's;
// true when they are exactly the layout's.
[[nodiscard]] bool descriptors_exact(const unsigned char* header, std::size_t got,
                                     const VisitorLayout& layout, const Findings& findings) {
  std::size_t at = HEADER_SIZE, fields = 0;
  bool exact = true;
  while (at < got && header[at] != HEADER_TERMINATOR && at + DESCRIPTOR_SIZE <= got) {
    if (fields < layout.fields && !descriptor_exact(header + at, schema_entry(fields))) {
      findings.report(LayoutFinding::DESCRIPTOR, at, static_cast<std::uint32_t>(fields),
                      header + at);
      exact = false;
    }
    ++fields;
    at += DESCRIPTOR_SIZE;
  }
  const bool terminated = at < got && header[at] == HEADER_TERMINATOR;
  if (!terminated) {
    findings.report(LayoutFinding::UNTERMINATED, at, 0);
    exact = false;
  } else if (fields != layout.fields) {
    findings.report(LayoutFinding::DESCRIPTOR_COUNT, HEADER_SIZE,
                    static_cast<std::uint32_t>(fields));
    exact = false;
  }
  const auto ends_at = static_cast<std::uint32_t>(at + 1);
  if (terminated && layout.header_length != ends_at) {
    findings.report(LayoutFinding::HEADER_LENGTH, HEADER_LENGTH_OFFSET, ends_at, header);
  }
  return exact;
}

unsigned char* the_buffer(void* context) { return static_cast<unsigned char*>(context); }

}  // namespace

std::uint32_t records_before(const VisitorLayout& layout, std::uint64_t end) {
  if (layout.record_length == 0) return end > layout.data_start ? layout.count : 0;
  if (end <= layout.data_start) return 0;
  const std::uint64_t starts = (end - layout.data_start - 1) / layout.record_length + 1;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(starts, layout.count));
}

// The counted records the file holds, from its size alone: the one formula every
// reader and writer uses. The last whole record of records longer than the layout's
// may end short by their extra bytes, as an append of the layout's bytes leaves it.
void measure_records(VisitorLayout* layout) {
  const std::uint64_t size = layout->size;
  const std::uint32_t image = layout->image_size;
  layout->stored = records_before(*layout, size);
  layout->whole = size >= image ? records_before(*layout, size - image + 1) : 0;
  layout->end = layout->data_start;
  if (layout->whole == 0) return;
  const std::uint64_t last_start =
      layout->data_start + std::uint64_t{layout->whole - 1} * layout->record_length;
  const std::uint64_t span = std::max(layout->record_length, image);
  layout->end = last_start + (last_start + span <= size ? span : image);
}

LayoutFault check_layout_bytes(const unsigned char* header, std::size_t got, std::uint64_t size,
                               VisitorLayout* layout, const LayoutReporter* reporter) {
  const Findings findings = {reporter};
  *layout = {};
  layout->size = size;
  got = std::min(got, LAYOUT_BYTES);
  const bool version = got > 0 && header[VERSION_OFFSET] == DBF_VERSION;
  if (got < HEADER_SIZE) {
    findings.report(LayoutFinding::SHORT_HEADER, got, static_cast<std::uint32_t>(got));
    return version ? LayoutFault::SHORT_HEADER : LayoutFault::VERSION;
  }
  if (!version) {
    findings.report(LayoutFinding::VERSION, VERSION_OFFSET, header[VERSION_OFFSET]);
    return LayoutFault::VERSION;
  }
  std::memcpy(layout->header, header, HEADER_SIZE);
  layout->count = read_u32(header + COUNT_OFFSET);
  layout->header_length = read_u16(header + HEADER_LENGTH_OFFSET);
  layout->record_length = read_u16(header + RECORD_LENGTH_OFFSET);
  if (names_wide(header, got)) {
    layout->fields = WIDE_FIELD_COUNT;
    layout->data_start = WIDE_DATA_START;
    layout->image_size = WIDE_RECORD_SIZE;
  }
  const bool exact = descriptors_exact(header, got, *layout, findings);
  if (layout->record_length != layout->image_size) {
    findings.report(LayoutFinding::RECORD_LENGTH, RECORD_LENGTH_OFFSET, layout->record_length);
  }
  layout->matches_schema = exact && layout->record_length == layout->image_size;
  measure_records(layout);
  // Bytes the file does not hold read as zero, which no schema name begins with.
  unsigned char descriptor[DESCRIPTOR_SIZE];
  for (std::size_t i = 0; i < FIELD_COUNT; ++i) {
    const std::size_t at = HEADER_SIZE + DESCRIPTOR_SIZE * i;
    std::memset(descriptor, 0, sizeof descriptor);
    if (got > at) std::memcpy(descriptor, header + at, std::min(got - at, DESCRIPTOR_SIZE));
    if (!name_begins(descriptor, VISITOR_SCHEMA[i].name)) return LayoutFault::DESCRIPTORS;
  }
  return size < layout->data_start ? LayoutFault::CUT_HEADER : LayoutFault::NONE;
}

LayoutRead read_visitor_layout(FileHandle file, bool lock, VisitorLayout* layout,
                               LayoutFault* fault, const LayoutReporter* reporter) {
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
  std::size_t got = 0, more = 0;
  const bool sized = platform->seek(file, SeekOrigin::END, 0, 0, &size) == FILE_OK;
  bool read = sized && platform->read_at(file, 0, header, SCHEMA_DATA_START, &got) == FILE_OK;
  // The seed's bytes; where its descriptors do not end there, the wide layout's; and
  // only where those do not end there either the rest of what dBase allows. The
  // records after the header are the walk's to read.
  for (const std::size_t upto : {std::size_t{WIDE_DATA_START}, LAYOUT_BYTES}) {
    if (!read || got != (upto == LAYOUT_BYTES ? WIDE_DATA_START : SCHEMA_DATA_START) ||
        header[got - 1] == HEADER_TERMINATOR) {
      break;
    }
    read = platform->read_at(file, got, header + got, upto - got, &more) == FILE_OK;
    got += more;
  }
  if (locked) (void)platform->unlock_range(file, 0, HEADER_SIZE);
  if (!read) return sized ? LayoutRead::READ_FAILED : LayoutRead::SIZE_FAILED;
  *fault = check_layout_bytes(header, got, size, layout, reporter);
  return *fault == LayoutFault::NONE ? LayoutRead::READ : LayoutRead::NOT_VISITOR_FILE;
}

int read_records(FileHandle file, const VisitorLayout& layout, std::uint32_t first,
                 std::uint32_t count, unsigned char* into, std::size_t* stored) {
  *stored = 0;
  const std::uint64_t start = layout.data_start + std::uint64_t{first - 1} * layout.record_length;
  // Records that would start beyond the seek limit fail as a seek to them fails.
  if (start + std::uint64_t{count - 1} * layout.record_length >= SEEK_LIMIT) return FILE_FAILED;
  const auto wanted = static_cast<std::size_t>(std::uint64_t{count - 1} * layout.record_length +
                                               layout.image_size);
  if (platform->read_at(file, start, into, wanted, stored) != FILE_OK) return FILE_FAILED;
  if (*stored < wanted) std::memset(into + *stored, 0, wanted - *stored);
  return FILE_OK;
}

BlockRoom one_buffer(unsigned char* buffer, std::size_t size) { return {the_buffer, buffer, size}; }

int walk_record_blocks(FileHandle file, const VisitorLayout& layout, std::uint32_t first,
                       std::uint32_t last, bool descending, RecordBlockVisitor visit, void* context,
                       std::uint32_t* stopped_at, const BlockRoom* room) {
  *stopped_at = 0;
  const std::uint64_t stride = layout.record_length;
  // The last record of a block needs its whole image even when records are shorter.
  const std::uint64_t tail = layout.image_size > stride ? layout.image_size - stride : 0;
  // A record length of 0 puts every record on the same bytes: blocks still end.
  const std::uint64_t per_block = stride == 0
                                      ? std::max<std::uint64_t>(1, room->size / 8)
                                      : std::max<std::uint64_t>(1, (room->size - tail) / stride);
  std::uint64_t remaining = std::uint64_t{last} - first + 1;
  while (remaining > 0) {
    std::uint64_t count = std::min(remaining, per_block);
    const std::uint32_t low = descending ? static_cast<std::uint32_t>(last - (count - 1)) : first;
    const std::uint64_t low_start = layout.data_start + std::uint64_t{low - 1} * stride;
    // Ascending, the records below the seek limit are read before the walk fails.
    if (!descending && low_start < SEEK_LIMIT && low_start + (count - 1) * stride >= SEEK_LIMIT) {
      count = (SEEK_LIMIT - 1 - low_start) / stride + 1;
    }
    const auto high = static_cast<std::uint32_t>(low + (count - 1));
    std::size_t stored = 0;
    unsigned char* const bytes = room->next(room->context);
    if (read_records(file, layout, low, static_cast<std::uint32_t>(count), bytes, &stored) !=
        FILE_OK) {
      *stopped_at = descending ? high : low;
      return FILE_FAILED;
    }
    if (visit(context, low, bytes, static_cast<std::uint32_t>(count), stored)) {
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
