// The blocks of a file pass through a ring of slots. Each part of a block is
// read and its facts found by one thread, so the bytes are still in that
// processor's cache when they are looked at; then each lane's thread counts
// the block. A stage takes the blocks in order and says how far it has come in
// one word of its own, which the next stage waits on; a part takes a slot
// again once every lane is past the block that last held it.
#include "engine/report/record_pipeline.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>

#include "engine/report/record_lanes.h"

namespace {

constexpr std::size_t SLOTS = 4;
struct Slot {
  RecordFacts facts[RECORD_BLOCK_LIMIT];
  TopValue top[TOP_LANES][RECORD_BLOCK_LIMIT];
};
Slot slots[SLOTS];
// Where the images are read: a part's share of each block lands in the part's
// own stretch, used again for its next block as soon as its facts are found.
alignas(64) unsigned char images[LANE_BLOCK_BYTES];

// The file being counted, in blocks of per_block records (the last may hold
// fewer), each part's share at most share records.
struct Counting {
  FileHandle file;
  const VisitorLayout* layout;
  std::uint32_t per_block, blocks, share;
};
Counting counting;

[[nodiscard]] std::uint32_t blocks_of(std::uint32_t records, std::uint32_t per_block) {
  return static_cast<std::uint32_t>((std::uint64_t{records} + per_block - 1) / per_block);
}

[[nodiscard]] std::uint32_t first_record_of(std::uint32_t block) {
  return 1 + block * counting.per_block;
}

[[nodiscard]] std::size_t records_in(std::uint32_t block) {
  const std::uint32_t left = counting.layout->count - block * counting.per_block;
  return left < counting.per_block ? left : counting.per_block;
}

[[nodiscard]] RecordBlock slot_block(Slot& slot, std::size_t count) {
  return {count, counting.layout->record_length, slot.facts,
          {slot.top[0], slot.top[1], slot.top[2]}};
}

[[nodiscard]] RecordBlock block_in(std::uint32_t block) {
  return slot_block(slots[block % SLOTS], records_in(block));
}

// ---- Progress -----------------------------------------------------------

// Blocks done, shifted up by one, and FINISHED once the stage does no more.
constexpr std::uint32_t FINISHED = 1;
struct alignas(64) Progress {
  std::atomic<std::uint32_t> word;
};
Progress fact_progress[FACT_PARTS];
Progress lane_progress[LANES];
// Opened (block 0 done) once every stage's thread has started; FINISHED when one could not start.
Progress start_gate;

void publish(Progress& progress, std::uint32_t word) {
  progress.word.store(word, std::memory_order_release);
  platform->wake_word(&progress.word);
}

[[nodiscard]] std::uint32_t done_word(std::uint32_t blocks) { return blocks << 1; }

// True once the stage has done block `block`; false when it finished before.
// A short spin first: the next block is usually a few microseconds away.
[[nodiscard]] bool wait_for(Progress& progress, std::uint32_t block) {
  constexpr unsigned SPINS = 256;
  const std::uint32_t wanted = done_word(block + 1);
  for (unsigned spin = 0;; ++spin) {
    const std::uint32_t word = progress.word.load(std::memory_order_acquire);
    if (word >= wanted) return true;
    if ((word & FINISHED) != 0) return false;
    if (spin < SPINS) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
      continue;
    }
    platform->wait_for_word(&progress.word, word);
  }
}

// ---- The parts ----------------------------------------------------------

std::size_t parts = 1;  // the parts in use
// The first record each part could not read; 0 while it read all it was given.
std::uint32_t part_stopped_at[FACT_PARTS];

bool take_block(void*, std::uint32_t, const unsigned char*, std::uint32_t, std::size_t) {
  return false;
}

unsigned char* given_room(void* context) { return static_cast<unsigned char*>(context); }

// Reads records first..last (first <= last) of the file into bytes, as one block.
[[nodiscard]] bool read_records(std::uint32_t first, std::uint32_t last, unsigned char* bytes,
                                std::uint32_t* stopped_at) {
  const BlockRoom room = {given_room, bytes,
                          std::size_t{last - first + 1} * counting.layout->record_length};
  return walk_record_blocks(counting.file, *counting.layout, first, last, false, take_block,
                            nullptr, stopped_at, &room) == FILE_OK;
}

// The block that last held the slot must have passed every lane; false when a lane ended first.
[[nodiscard]] bool slot_free(std::uint32_t block) {
  if (block < SLOTS) return true;
  for (Progress& lane : lane_progress) {
    if (!wait_for(lane, block - std::uint32_t{SLOTS})) return false;
  }
  return true;
}

void read_part(void* context) {
  const auto part = reinterpret_cast<std::size_t>(context);
  std::uint32_t block = 0;
  if (!wait_for(start_gate, 0)) {
    publish(fact_progress[part], FINISHED);
    return;
  }
  for (; block < counting.blocks && slot_free(block); ++block) {
    const std::size_t count = records_in(block);
    const std::size_t first = count * part / parts, end = count * (part + 1) / parts;
    if (first < end) {
      const RecordBlock records = block_in(block);
      const auto record = static_cast<std::uint32_t>(first_record_of(block) + first);
      unsigned char* stretch = images + part * counting.share * records.record_length;
      if (!read_records(record, static_cast<std::uint32_t>(record + (end - first) - 1), stretch,
                        &part_stopped_at[part])) {
        break;
      }
      find_facts(part, stretch, records, first, end);
    }
    publish(fact_progress[part], done_word(block + 1));
  }
  publish(fact_progress[part], done_word(block) | FINISHED);
}

// ---- The lanes ----------------------------------------------------------

[[nodiscard]] bool facts_found(std::uint32_t block) {
  for (std::size_t part = 0; part < parts; ++part) {
    if (!wait_for(fact_progress[part], block)) return false;
  }
  return true;
}

void count_one_lane(void* context) {
  const auto lane = reinterpret_cast<std::size_t>(context);
  std::uint32_t block = 0;
  if (!wait_for(start_gate, 0)) {
    publish(lane_progress[lane], FINISHED);
    return;
  }
  for (; facts_found(block); ++block) {
    count_lane(static_cast<Lane>(lane), block_in(block));
    publish(lane_progress[lane], done_word(block + 1));
  }
  publish(lane_progress[lane], done_word(block) | FINISHED);
}

// ---- Threads ------------------------------------------------------------

// The parts' threads, then the lanes'.
constexpr std::size_t STAGE_LIMIT = FACT_PARTS + LANES;
ThreadStart starts[STAGE_LIMIT];
ThreadHandle threads[STAGE_LIMIT];

// Starts every stage's thread; false when one cannot start, and then those
// started end without counting anything.
[[nodiscard]] bool start_stages(std::size_t* started) {
  const std::size_t stages = parts + LANES;
  for (*started = 0; *started < stages; ++*started) {
    const std::size_t stage = *started;
    starts[stage] = stage < parts
                        ? ThreadStart{read_part, reinterpret_cast<void*>(stage)}
                        : ThreadStart{count_one_lane, reinterpret_cast<void*>(stage - parts)};
    if (platform->start_thread(&starts[stage], &threads[stage]) != FILE_OK) break;
  }
  const bool all = *started == stages;
  publish(start_gate, all ? done_word(1) : FINISHED);
  return all;
}

void join_stages(std::size_t started) {
  for (std::size_t stage = 0; stage < started; ++stage) platform->join_thread(threads[stage]);
}

// Parts beside the four lanes: more threads than processors only take turns.
// The address facts remember what they worked out in one table, so one part.
[[nodiscard]] std::size_t parts_for(unsigned processors) {
  if (!facts_in_parts() || processors <= LANES + 1) return 1;
  return processors - LANES < FACT_PARTS ? processors - LANES : FACT_PARTS;
}

// Side by side only where it pays: a file of a few blocks is counted before
// the threads would have started.
[[nodiscard]] bool worth_threads(unsigned processors) {
  constexpr unsigned PROCESSORS_WANTED = 4;
  return processors >= PROCESSORS_WANTED && counting.blocks >= 2 * SLOTS;
}

[[nodiscard]] int count_side_by_side(unsigned processors, std::uint32_t* stopped_at,
                                     bool* counted) {
  parts = parts_for(processors);
  // Shares are at most share records, the parts' stretches side by side: a
  // block holds parts - 1 records fewer than the images could, so they all fit.
  const std::uint32_t room = counting.per_block;
  if (room < 2 * parts) return FILE_OK;
  counting.per_block = room - static_cast<std::uint32_t>(parts - 1);
  counting.blocks = blocks_of(counting.layout->count, counting.per_block);
  counting.share = static_cast<std::uint32_t>((counting.per_block + parts - 1) / parts);
  for (std::size_t part = 0; part < FACT_PARTS; ++part) {
    fact_progress[part].word.store(0);
    part_stopped_at[part] = 0;
  }
  for (Progress& progress : lane_progress) progress.word.store(0);
  start_gate.word.store(0);
  std::size_t started = 0;
  *counted = start_stages(&started);
  join_stages(started);
  if (!*counted) return FILE_OK;
  // The first record that could not be read, of any part.
  *stopped_at = 0;
  for (std::size_t part = 0; part < parts; ++part) {
    const std::uint32_t at = part_stopped_at[part];
    if (at != 0 && (*stopped_at == 0 || at < *stopped_at)) *stopped_at = at;
  }
  return *stopped_at == 0 ? FILE_OK : FILE_FAILED;
}

// ---- One after another --------------------------------------------------

unsigned char* whole_block(void*) { return images; }

bool count_block_here(void*, std::uint32_t, const unsigned char*, std::uint32_t count,
                      std::size_t) {
  const RecordBlock block = slot_block(slots[0], count);
  find_facts(0, images, block, 0, count);
  for (std::size_t lane = 0; lane < LANES; ++lane) count_lane(static_cast<Lane>(lane), block);
  return false;
}

}  // namespace

void count_record_images(const unsigned char* records, std::uint32_t count) {
  static VisitorLayout layout;
  layout.record_length = SCHEMA_RECORD_SIZE;
  layout.count = count;
  counting = {NO_FILE, &layout, static_cast<std::uint32_t>(RECORD_BLOCK_LIMIT), 1, 0};
  for (std::uint32_t first = 0; first < count; first += RECORD_BLOCK_LIMIT) {
    const std::uint32_t block =
        static_cast<std::uint32_t>(std::min<std::size_t>(RECORD_BLOCK_LIMIT, count - first));
    std::memcpy(images, records + std::size_t{first} * SCHEMA_RECORD_SIZE,
                std::size_t{block} * SCHEMA_RECORD_SIZE);
    (void)count_block_here(nullptr, first + 1, images, block, 0);
  }
  settle_lanes();
}

int count_file_records(FileHandle file, const VisitorLayout& layout, std::uint32_t* stopped_at) {
  static_assert(SCHEMA_RECORD_SIZE * RECORD_BLOCK_LIMIT <= LANE_BLOCK_BYTES);
  *stopped_at = 0;
  // Closer records would not fit a slot's facts; the report refuses such files first.
  if (layout.record_length < SCHEMA_RECORD_SIZE) {
    *stopped_at = 1;
    return FILE_FAILED;
  }
  const auto whole_per_block = static_cast<std::uint32_t>(LANE_BLOCK_BYTES / layout.record_length);
  counting = {file, &layout, whole_per_block, blocks_of(layout.count, whole_per_block), 0};
  int result = FILE_OK;
  bool counted = false;
  const unsigned processors = platform->processor_count();
  if (worth_threads(processors)) result = count_side_by_side(processors, stopped_at, &counted);
  if (!counted) {
    counting.per_block = whole_per_block;
    const BlockRoom room = {whole_block, nullptr, LANE_BLOCK_BYTES};
    result = walk_record_blocks(file, layout, 1, layout.count, false, count_block_here, nullptr,
                                stopped_at, &room);
  }
  settle_lanes();
  return result;
}
