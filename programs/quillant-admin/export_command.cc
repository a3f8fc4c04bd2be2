// export FILE: the counted records, read once under the header lock, streamed
// as CSV or JSON Lines to standard output or a new file.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/report/report.h"
#include "engine/storage/database.h"
#include "programs/quillant-admin/admin_commands.h"
#include "programs/quillant-admin/export_rows.h"
#include "programs/quillant-admin/file_check.h"
#include "programs/quillant-admin/output_file.h"
#include "programs/quillant-admin/progress.h"

#ifdef _WIN32
// The C runtime's own switch (<io.h>), declared here so that no system header enters.
extern "C" int _setmode(int descriptor, int mode);
constexpr int WINDOWS_BINARY_MODE = 0x8000;  // _O_BINARY
#endif

namespace {

constexpr std::size_t OUTPUT_CHUNK = 1 << 18;
char output_buffer[OUTPUT_CHUNK + MAX_ROW_SIZE];

// A split export: up to three threads, each taking the next part of the records
// and exporting it into buffers of its own. A part's rows go out once every part
// before it has gone out, so the output is one thread's, byte for byte. A part's
// records are read at once, and their rows most often fit its output buffer
// whole, so a thread seldom waits for another before its part is done.
constexpr unsigned MOST_THREADS = 3;
constexpr std::size_t PART_BLOCK_SIZE = std::size_t{1} << 19;
constexpr std::size_t PART_OUTPUT_SIZE = std::size_t{1} << 20;
unsigned char part_blocks[MOST_THREADS][PART_BLOCK_SIZE];
char part_output[MOST_THREADS][PART_OUTPUT_SIZE + MAX_ROW_SIZE];

// The part whose rows may go out, or TURNS_ENDED once a thread failed. A thread
// about to sleep counts itself in sleepers first, so a turn passed wakes it
// only when some thread sleeps.
constexpr std::uint32_t TURNS_ENDED = 1u << 31;
struct OutputTurn {
  std::atomic<std::uint32_t> part{0};
  std::atomic<std::uint32_t> sleepers{0};
};

struct ExportRun {
  const ExportOptions* options;
  std::FILE* out;
  char* buffer;       // where output starts
  std::size_t chunk;  // written once output holds this much
  char* end;          // of what output holds
  RecordNumberText numbers;
  OutputTurn* turn = nullptr;  // a split export's, and the part this run exports
  std::uint32_t part = 0;
  std::uint64_t out_of_shape = 0;  // left out of a date range: DATE not YYYY/MM/DD
  std::uint64_t record_length = 0;
  bool wide = false;
};

[[nodiscard]] bool wanted(ExportRun* run, const unsigned char* image) {
  const ExportOptions& options = *run->options;
  const bool deleted = image[0] == DELETED_FLAG;
  if (deleted ? options.deleted == DeletedChoice::SKIP : options.deleted == DeletedChoice::ONLY) {
    return false;
  }
  if (options.from.empty() && options.to.empty()) return true;
  const unsigned char* date = image + 1;
  if (!date_shaped(date)) {
    ++run->out_of_shape;
    return false;
  }
  // YYYY/MM/DD compares in date order as text.
  return (options.from.empty() || std::memcmp(date, options.from.data(), 10) >= 0) &&
         (options.to.empty() || std::memcmp(date, options.to.data(), 10) <= 0);
}

// The header's line with the classified columns' names before its end.
[[nodiscard]] char* put_classified_header(char* header_end) {
  char* out = header_end - 2;
  for (const char* name : CLASSIFIED_NAMES) {
    *out++ = ',';
    out = std::strcpy(out, name) + std::strlen(name);
  }
  *out++ = '\r';
  *out++ = '\n';
  return out;
}

// The browser text the report classifies: a wide record's AGENT, else BROWSER; as
// shown, up to a NUL and without trailing blanks.
[[nodiscard]] std::string_view browser_text(const unsigned char* image, bool wide) {
  std::size_t at = 1, field = 0;
  const std::size_t wanted = wide ? AGENT_FIELD : BROWSER_FIELD;
  for (; field < wanted; ++field) at += schema_entry(field).width;
  const auto* text = reinterpret_cast<const char*>(image + at);
  std::size_t length = 0;
  while (length < schema_entry(wanted).width && text[length] != '\0') ++length;
  while (length > 0 && text[length - 1] == ' ') --length;
  return {text, length};
}

[[nodiscard]] bool wait_for_turn(ExportRun* run) {
  if (run->turn == nullptr) return true;
  OutputTurn& turn = *run->turn;
  for (;;) {
    const std::uint32_t now = turn.part.load();
    if (now == run->part) return true;
    if ((now & TURNS_ENDED) != 0) return false;
    turn.sleepers.fetch_add(1);
    if (turn.part.load() == now) platform->wait_for_word(&turn.part, now);
    turn.sleepers.fetch_sub(1);
  }
}

void pass_turn(OutputTurn* turn, std::uint32_t next) {
  turn->part.store(next);
  if (turn->sleepers.load() != 0) platform->wake_word(&turn->part);
}

void end_turns(OutputTurn* turn) {
  turn->part.fetch_or(TURNS_ENDED);
  platform->wake_word(&turn->part);
}

[[nodiscard]] bool flush_output(ExportRun* run) {
  if (!wait_for_turn(run)) return false;
  const auto size = static_cast<std::size_t>(run->end - run->buffer);
  run->end = run->buffer;
  return std::fwrite(run->buffer, 1, size, run->out) == size;
}

[[nodiscard]] bool add_record(ExportRun* run, const unsigned char* image, std::uint32_t number) {
  const ExportOptions& options = *run->options;
  const bool csv = options.format == ExportFormat::CSV;
  run->end =
      csv ? write_csv_row(run->end, &run->numbers, number, image, !options.raw_cells, run->wide)
          : write_json_line(run->end, &run->numbers, number, image, run->wide);
  if (options.classified) {
    const BrowserColumns classes = browser_columns(browser_text(image, run->wide), run->wide);
    const std::string_view columns[CLASSIFIED_COLUMNS] = {classes.browser, classes.version,
                                                           classes.system, classes.robot};
    run->end = add_classified_columns(run->end, csv, !options.raw_cells, columns);
  }
  return run->end < run->buffer + run->chunk || flush_output(run);
}

bool export_block(void* context, std::uint32_t first, std::uint64_t, const unsigned char* records,
                  std::uint64_t count) {
  ExportRun* run = static_cast<ExportRun*>(context);
  for (std::uint64_t i = 0; i < count; ++i) {
    const unsigned char* image = records + i * run->record_length;
    const auto number = first + static_cast<std::uint32_t>(i);
    if (wanted(run, image) && !add_record(run, image, number)) return false;
  }
  return true;
}

struct SplitExport {
  const AdminFile* file;
  const VisitorLayout* layout;
  std::uint32_t per_part;
  std::uint32_t parts;
  std::atomic<std::uint32_t> next_part{0};
  OutputTurn turn;
};

// One thread's share of a split export.
struct ExportShare {
  ExportRun run;
  SplitExport* split;
  unsigned index;
  bool done = false;
  bool read_failed = false;
};

void export_parts(void* context) {
  ExportShare& share = *static_cast<ExportShare*>(context);
  SplitExport& split = *share.split;
  ExportRun& run = share.run;
  const VisitorLayout& layout = *split.layout;
  // Once a thread has failed, no part is begun.
  while ((split.turn.part.load() & TURNS_ENDED) == 0) {
    const std::uint32_t part = split.next_part.fetch_add(1);
    if (part >= split.parts) {
      share.done = true;
      return;
    }
    run.part = part;
    const std::uint64_t first = 1 + std::uint64_t{part} * split.per_part;
    const std::uint64_t last = std::min<std::uint64_t>(layout.whole, first + split.per_part - 1);
    const BlockWalk walk = walk_counted_part(
        *split.file, layout, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last),
        part_blocks[share.index], PART_BLOCK_SIZE, export_block, &run);
    if (walk == BlockWalk::READ_FAILED) {
      // The parts before go out whole, as far as one thread would have written them.
      share.read_failed = true;
      (void)wait_for_turn(&run);
      end_turns(&split.turn);
      return;
    }
    if (walk != BlockWalk::DONE || !flush_output(&run)) {
      end_turns(&split.turn);
      return;
    }
    // Still this part's turn: one thread at a time moves the bar.
    note_progress((last - first + 1) * layout.record_length, split.file->size);
    pass_turn(&split.turn, part + 1);
  }
}

// The records in parts, this thread and up to two more exporting them; *split
// false (and nothing done) where a second thread does not pay or cannot start.
[[nodiscard]] bool write_records_split(const AdminFile& file, const VisitorLayout& layout,
                                       ExportRun* run, bool* read_failed, bool* split) {
  *split = false;
  const std::uint64_t stride = layout.record_length;
  const unsigned threads = std::min(platform->processor_count(), MOST_THREADS);
  // The browser classes keep a memo of their own: one thread classifies.
  if (run->options->classified || stride < layout.image_size || stride > PART_BLOCK_SIZE ||
      threads < 2) {
    return false;
  }
  SplitExport parts;
  parts.file = &file;
  parts.layout = &layout;
  parts.per_part = static_cast<std::uint32_t>(PART_BLOCK_SIZE / stride);
  if (layout.whole <= parts.per_part) return false;
  parts.parts = static_cast<std::uint32_t>((std::uint64_t{layout.whole} + parts.per_part - 1) /
                                           parts.per_part);
  ExportShare shares[MOST_THREADS];
  ThreadStart starts[MOST_THREADS];
  for (unsigned i = 0; i < threads; ++i) {
    ExportShare& share = shares[i];
    share.run = *run;
    share.run.buffer = share.run.end = part_output[i];
    share.run.chunk = PART_OUTPUT_SIZE;
    share.run.turn = &parts.turn;
    share.split = &parts;
    share.index = i;
    starts[i] = {export_parts, &share};
  }
  // What the run holds already (the CSV header) goes out before any part's rows.
  if (!flush_output(run)) {
    *split = true;
    *read_failed = false;
    return false;
  }
  ThreadHandle started[MOST_THREADS];
  unsigned running = 1;
  while (running < threads &&
         platform->start_thread(&starts[running], &started[running]) == FILE_OK) {
    ++running;
  }
  if (running == 1) return false;
  *split = true;
  export_parts(&shares[0]);
  bool done = true;
  *read_failed = false;
  for (unsigned i = 0; i < running; ++i) {
    if (i > 0) platform->join_thread(started[i]);
    run->out_of_shape += shares[i].run.out_of_shape;
    *read_failed = *read_failed || shares[i].read_failed;
    done = done && shares[i].done;
  }
  return done;
}

// false with *read_failed when the file failed, else when the output did.
[[nodiscard]] bool write_records(const AdminFile& file, const VisitorLayout& layout, ExportRun* run,
                                 bool* read_failed) {
  run->record_length = layout.record_length;
  bool split = false;
  const bool done = write_records_split(file, layout, run, read_failed, &split);
  if (split) return done;
  const BlockWalk walk = walk_counted_records(file, layout, export_block, run);
  *read_failed = walk == BlockWalk::READ_FAILED;
  return walk == BlockWalk::DONE && flush_output(run);
}

// A new file, or with --force one that replaces the old only once whole: an
// export never overwrites anything else, the visitor file least of all.
[[nodiscard]] std::FILE* open_output(const ExportOptions& options, OutputFile* output) {
#ifdef _WIN32
  // Windows opens standard output in text mode: CRLF would go out as CR CR LF.
  if (options.output.empty() && _setmode(_fileno(stdout), WINDOWS_BINARY_MODE) == -1) {
    report_failure("standard output", "cannot be set to binary mode; give -o FILE");
    return nullptr;
  }
#endif
  return open_output_file(options.output, options.force, output) ? output->stream : nullptr;
}

}  // namespace

int run_export(const std::string& path, const ExportOptions& options) {
  AdminFile file;
  if (!open_admin_file(path, FileAccess::READ, &file)) return EXIT_UNUSABLE;
  VisitorLayout layout;
  // The count as the header holds it while no append is under way: the export
  // is then a whole prefix of the file, however many visits arrive meanwhile.
  int status = read_layout_or_refuse(
      &file, {"a read failed", "its layout is not the visitor file's (see check)", EXIT_UNUSABLE},
      &layout);
  OutputFile output;
  std::FILE* out = status == EXIT_SOUND ? open_output(options, &output) : nullptr;
  if (out == nullptr) {
    close_admin_file(&file);
    return EXIT_UNUSABLE;
  }
  ExportRun run = {&options, out, output_buffer, OUTPUT_CHUNK, output_buffer, {}};
  run.wide = layout.fields == WIDE_FIELD_COUNT;
  if (options.format == ExportFormat::CSV) {
    run.end = write_csv_header(run.end, run.wide);
    if (options.classified) run.end = put_classified_header(run.end);
  }
  if (options.classified && run.wide && !open_browser_columns(nullptr)) {
    std::fprintf(stderr, "quillant-admin: %.*s\n", static_cast<int>(browser_columns_note().size()),
                 browser_columns_note().data());
  }
  bool read_failed = false;
  bool done = write_records(file, layout, &run, &read_failed);
  close_admin_file(&file);
  if (options.classified && run.wide) close_browser_columns();
  done = done && finish_output_file(&output);
  if (!done) {
    // Half an export passes for a whole one: none is left behind.
    abandon_output_file(&output);
    report_failure(
        read_failed ? path : (options.output.empty() ? "standard output" : options.output),
        read_failed ? "a read failed part-way; the export is incomplete"
                    : "the export could not be written");
    return EXIT_UNUSABLE;
  }
  if (run.out_of_shape > 0) {
    std::fprintf(stderr,
                 "quillant-admin: %s: %llu records left out: their DATE is not YYYY/MM/DD\n",
                 path.c_str(), static_cast<unsigned long long>(run.out_of_shape));
  }
  return EXIT_SOUND;
}
