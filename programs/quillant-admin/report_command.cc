// quillant-admin report: the visit report of one or several visitor files,
// as the report page or its JSON, to standard output or to a new file.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/report/report.h"
#include "programs/quillant-admin/admin_commands.h"
#include "programs/quillant-admin/admin_file.h"

namespace {

// Opens the output file at the first piece, so a report that fails before it
// writes anything leaves no file behind.
struct LazyFile {
  const std::string* path;
  std::FILE* stream;
  bool failed;
};

bool write_lazily(void* context, const char* bytes, std::size_t size) {
  LazyFile& file = *static_cast<LazyFile*>(context);
  if (file.stream == nullptr && !file.failed) {
    file.stream = std::fopen(file.path->c_str(), "wbx");  // never over an existing file
    file.failed = file.stream == nullptr;
  }
  if (file.failed) return false;
  return std::fwrite(bytes, 1, size, file.stream) == size;
}

// The report reads through the table's open_existing, which resolves letter case as
// the programs do; the tool reads exactly the files it was given, regular ones only.
const PlatformOps* table_before = nullptr;
PlatformOps exact_table;

int open_exactly(const char* path, OpenMode, const SecurityAttributes*, FileHandle* handle) {
  FileKind kind = FileKind::NONE;
  return table_before->open_regular(path, false, handle, &kind);
}

void use_exact_opening() {
  table_before = platform;
  exact_table = *platform;
  exact_table.open_existing = open_exactly;
  platform = &exact_table;
}

void restore_table() { platform = table_before; }

// Each file as every other command opens it: refused with its reason, or noted.
[[nodiscard]] bool files_usable(const std::vector<std::string>& files) {
  for (const std::string& path : files) {
    AdminFile file;
    if (!open_admin_file(path, FileAccess::READ, &file)) return false;
    close_admin_file(&file);
  }
  return true;
}

int report_failure(const char* error_text) {
  std::fprintf(stderr, "quillant-admin: %s\n", error_text);
  return EXIT_UNUSABLE;
}

int write_report(const std::vector<const char*>& paths, const ReportCommandOptions& options) {
  ReportOptions report;
  report.format = options.json ? ReportFormat::JSON : ReportFormat::HTML;
  report.days = options.days;
  char error[REPORT_ERROR_SIZE] = "";
  if (options.output.empty()) {
    const int result = write_visit_report(paths.data(), paths.size(), report, file_sink(stdout),
                                          error, sizeof error);
    if (result != REPORT_OK) return report_failure(error);
    return std::fflush(stdout) == 0 ? EXIT_SOUND
                                    : report_failure("standard output: cannot be written");
  }
  LazyFile file = {&options.output, nullptr, false};
  const int result = write_visit_report(paths.data(), paths.size(), report, {write_lazily, &file},
                                        error, sizeof error);
  const bool closed = file.stream == nullptr || std::fclose(file.stream) == 0;
  if (result == REPORT_OK && closed) return EXIT_SOUND;
  if (file.stream != nullptr) std::remove(options.output.c_str());  // never half a page
  if (result == REPORT_WRITE_FAILED || result == REPORT_OK) {
    const std::string reason = options.output + ": cannot be written (does it exist already?)";
    return report_failure(reason.c_str());
  }
  return report_failure(error);
}

}  // namespace

int run_report(const std::vector<std::string>& files, const ReportCommandOptions& options) {
  if (!files_usable(files)) return EXIT_UNUSABLE;
  std::vector<const char*> paths;
  for (const std::string& file : files) paths.push_back(file.c_str());
  use_exact_opening();
  const int status = write_report(paths, options);
  restore_table();
  return status;
}
