// check FILE [--json]: every problem, one a line, or one JSON object.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "engine/report/json_string.h"
#include "programs/quillant-admin/admin_commands.h"
#include "programs/quillant-admin/file_check.h"

namespace {

// Runs the check of one visitor file and prints each finding as it comes, as a text line or as
// part of a JSON object written piece by piece. run_check opens the file and gives
// check_visitor_file a sink; the JSON sink keeps its comma state in JsonProblems, while the text
// sink needs none. The object's opening goes out before the walk and its closing members after it,
// so that order must hold. The exit status rests on the summary's errors: warnings alone leave the
// file sound.
void append_json_string(std::string* out, std::string_view bytes) {
  const std::size_t at = out->size();
  out->resize(at + bytes.size() * JSON_BYTES_PER_BYTE + 2);
  out->resize(static_cast<std::size_t>(write_json_string(out->data() + at, bytes) - out->data()));
}

const char* repair_word(const Problem& problem) {
  return problem.repairable ? "repairable" : "not repairable";
}

const char* severity_word(const Problem& problem) {
  return problem_kind_info(problem.kind).severity == Severity::ERROR ? "error" : "warning";
}

void print_problem_line(void*, const Problem& problem) {
  // The longest text fits: "byte " and 20 digits, ", record " and 10 digits make 44 characters, 45
  // with the NUL.
  char where[48];
  if (problem_kind_info(problem.kind).of_header) {
    std::snprintf(where, sizeof where, "byte %" PRIu64 ", header", problem.offset);
  } else if (problem.record == 0) {
    std::snprintf(where, sizeof where, "byte %" PRIu64, problem.offset);
  } else {
    std::snprintf(where, sizeof where, "byte %" PRIu64 ", record %" PRIu32, problem.offset,
                  problem.record);
  }
  std::printf("%s: %s: %s (%s, %s)\n", where, problem_kind_info(problem.kind).name, problem.detail,
              severity_word(problem), repair_word(problem));
}

struct JsonProblems {
  bool first = true;
};

void print_problem_json(void* context, const Problem& problem) {
  auto* state = static_cast<JsonProblems*>(context);
  // The separator goes before an object, not after it, so the last one leaves no trailing comma.
  std::string line = state->first ? "\n  " : ",\n  ";
  state->first = false;
  line += "{\"kind\":\"";
  line += problem_kind_info(problem.kind).name;
  line += "\",\"offset\":" + std::to_string(problem.offset) + ",\"record\":";
  line += problem.record == 0 ? std::string("null") : std::to_string(problem.record);
  line += ",\"repairable\":";
  line += problem.repairable ? "true" : "false";
  line += ",\"severity\":\"";
  line += severity_word(problem);
  line += "\",\"detail\":";
  // The detail may hold quotes or backslashes from the file, so it is escaped; the kind and
  // severity are fixed plain words.
  append_json_string(&line, problem.detail);
  line += "}";
  std::fputs(line.c_str(), stdout);
}

}  // namespace

int run_check(const std::string& path, bool json) {
  AdminFile file;
  if (!open_admin_file(path, FileAccess::READ, &file)) return EXIT_UNUSABLE;
  CheckSummary summary;
  JsonProblems problems;
  if (json) {
    std::string opening = "{\"file\":";
    append_json_string(&opening, path);
    opening += ",\"problems\":[";
    std::fputs(opening.c_str(), stdout);
  }
  const bool read = json ? check_visitor_file(&file, print_problem_json, &problems, &summary)
                         : check_visitor_file(&file, print_problem_line, nullptr, &summary);
  close_admin_file(&file);
  // Waiting visits are no fault of the file: named, not counted as problems.
  const std::uint32_t spooled = spooled_record_count(path);
  // The object is closed even after a failed read, so its reader still gets well-formed JSON and
  // learns of the failure from the exit status.
  if (json) {
    // records and deleted come last: deleted is known only once every record is read.
    std::printf("%s],\"records\":%" PRIu32 ",\"deleted\":%" PRIu32, problems.first ? "" : "\n",
                summary.layout.count, summary.deleted);
    if (spooled > 0) std::printf(",\"spooled\":%" PRIu32, spooled);
    std::printf("}\n");
  } else if (spooled > 0) {
    std::printf("spool: spooled_records: %" PRIu32
                " visits wait in the spool, not yet in the file (warning, quillant-admin drain "
                "adds them)\n",
                spooled);
  }
  // Output is buffered, so a full disk may show only at this flush.
  if (std::fflush(stdout) != 0) {
    report_failure(path, "the report could not be written");
    return EXIT_UNUSABLE;
  }
  if (!read) {
    report_failure(path, "a read failed part-way; the report is incomplete");
    return EXIT_UNUSABLE;
  }
  return summary.errors > 0 ? EXIT_PROBLEMS : EXIT_SOUND;
}
