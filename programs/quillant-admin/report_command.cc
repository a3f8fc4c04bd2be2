// quillant-admin report: the visit report of site folders (the live file and
// its archives, as the report page reads them) or visitor files, as the report
// page or its JSON, to standard output or a file.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/report/report.h"
#include "engine/report/report_folder.h"
#include "platform/platform.h"
#include "programs/quillant-admin/admin_commands.h"
#include "programs/quillant-admin/admin_file.h"
#include "programs/quillant-admin/output_file.h"

namespace {

FolderFiles folder_files;

bool write_output(void* context, const char* bytes, std::size_t size) {
  return std::fwrite(bytes, 1, size, static_cast<OutputFile*>(context)->stream) == size;
}

bool is_folder(const std::string& path) {
  return platform->list_folder(path.c_str(), [](void*, const char*) { return true; }, nullptr) ==
         FILE_OK;
}

// Each folder's files in its place among the files given; false (reported) when one fails.
[[nodiscard]] bool gather_paths(const std::vector<std::string>& given,
                                std::vector<std::string>* paths) {
  for (const std::string& path : given) {
    if (!is_folder(path)) {
      paths->push_back(path);
      continue;
    }
    if (!find_folder_files(path.c_str(), &folder_files)) {
      report_failure(path, "the folder cannot be listed, or its path is too long");
      return false;
    }
    for (std::size_t i = 0; i < folder_files.count; ++i) {
      paths->push_back(folder_files.paths[i]);
    }
  }
  return true;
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

[[nodiscard]] std::string joined(const std::vector<std::string>& texts) {
  std::string list;
  for (const std::string& text : texts) list += (list.empty() ? "" : ",") + text;
  return list;
}

}  // namespace

int run_report(const std::vector<std::string>& given, const ReportCommandOptions& options) {
  std::vector<std::string> paths;
  if (!gather_paths(given, &paths) || !files_usable(paths)) return EXIT_UNUSABLE;
  std::vector<const char*> path_list;
  for (const std::string& path : paths) path_list.push_back(path.c_str());
  ReportOptions report;
  report.format = options.json ? ReportFormat::JSON : ReportFormat::HTML;
  report.days = options.days;
  report.from = options.from;
  report.to = options.to;
  const std::string exclude = joined(options.exclude);
  report.exclude = exclude;
  report.geoip_path = options.geoip.c_str();
  const char* site_hosts = platform->get_environment("QUILLANT_SITE_HOSTS");
  report.site_hosts = site_hosts == nullptr ? "" : site_hosts;
  OutputFile out;
  if (!open_output_file(options.output, options.force, &out)) return EXIT_UNUSABLE;
  char error[REPORT_ERROR_SIZE] = "";
  use_exact_opening();
  const int result = write_visit_report(path_list.data(), path_list.size(), report,
                                        {write_output, &out}, error, sizeof error);
  restore_table();
  if (result == REPORT_OK && finish_output_file(&out)) return EXIT_SOUND;
  abandon_output_file(&out);  // never half a page, and never a page over the old one
  if (result == REPORT_OK || result == REPORT_WRITE_FAILED) {
    report_failure(options.output.empty() ? "standard output" : options.output,
                   "cannot be written");
  } else {
    std::fprintf(stderr, "quillant-admin: %s\n", error);
  }
  return EXIT_UNUSABLE;
}
