// export FILE: the counted records, read once under the header lock, streamed
// as CSV or JSON Lines to standard output or a new file.
#include <algorithm>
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

#ifdef _WIN32
// The C runtime's own switch (<io.h>), declared here so that no system header enters.
extern "C" int _setmode(int descriptor, int mode);
constexpr int WINDOWS_BINARY_MODE = 0x8000;  // _O_BINARY
#endif

namespace {

constexpr std::size_t OUTPUT_CHUNK = 1 << 18;
char output_buffer[OUTPUT_CHUNK + MAX_ROW_SIZE];

struct ExportRun {
  const ExportOptions* options;
  std::FILE* out;
  char* end;                       // of what output holds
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

[[nodiscard]] bool flush_output(ExportRun* run) {
  const auto size = static_cast<std::size_t>(run->end - output_buffer);
  run->end = output_buffer;
  return std::fwrite(output_buffer, 1, size, run->out) == size;
}

[[nodiscard]] bool add_record(ExportRun* run, const unsigned char* image, std::uint32_t number) {
  const ExportOptions& options = *run->options;
  const bool csv = options.format == ExportFormat::CSV;
  run->end = csv ? write_csv_row(run->end, number, image, !options.raw_cells, run->wide)
                 : write_json_line(run->end, number, image, run->wide);
  if (options.classified) {
    const BrowserColumns classes = browser_columns(browser_text(image, run->wide), run->wide);
    const std::string_view columns[CLASSIFIED_COLUMNS] = {classes.browser, classes.version,
                                                           classes.system, classes.robot};
    run->end = add_classified_columns(run->end, csv, !options.raw_cells, columns);
  }
  return run->end < output_buffer + OUTPUT_CHUNK || flush_output(run);
}

// false with *read_failed when the file failed, else when the output did.
[[nodiscard]] bool write_records(const AdminFile& file, const VisitorLayout& layout, ExportRun* run,
                                 bool* read_failed) {
  run->record_length = layout.record_length;
  auto export_block = [](void* context, std::uint32_t first, std::uint64_t,
                         const unsigned char* records, std::uint64_t count) {
    ExportRun* export_run = static_cast<ExportRun*>(context);
    for (std::uint64_t i = 0; i < count; ++i) {
      const unsigned char* image = records + i * export_run->record_length;
      const auto number = first + static_cast<std::uint32_t>(i);
      if (wanted(export_run, image) && !add_record(export_run, image, number)) return false;
    }
    return true;
  };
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
  ExportRun run = {&options, out, output_buffer};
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
