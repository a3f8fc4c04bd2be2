// The tool's commands, each answering its exit status (admin_file.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

int run_check(const std::string& path, bool json);

struct RepairOptions {
  bool backup = true;
};
int run_repair(const std::string& path, const RepairOptions& options);

enum class ExportFormat { CSV, JSONL };
enum class DeletedChoice { SKIP, INCLUDE, ONLY };
struct ExportOptions {
  ExportFormat format = ExportFormat::CSV;
  DeletedChoice deleted = DeletedChoice::SKIP;
  std::string from, to;  // YYYY/MM/DD, inclusive; empty: open
  std::string output;    // empty: standard output
  bool raw_cells = false;  // CSV values as stored, formula starts unguarded (for databases)
  bool force = false;    // replace an existing output
  bool classified = false;  // add browser, version, system and robot, as the report tells them
};
int run_export(const std::string& path, const ExportOptions& options);

struct AnonymiseOptions {
  std::string before;  // YYYY/MM/DD: records dated earlier are masked
  bool backup = true;
  bool keep_backup = false;  // else the backup goes once the file checks sound
};
int run_anonymise(const std::string& path, const AnonymiseOptions& options);

// Moves the live visitor file of folder aside under a dated name.
// The layout of the live file that follows a rotation: the one the next visit
// makes by the programs' own setting, or one made now.
enum class RecordChoice { AS_THE_PROGRAMS, SEED, WIDE };
int run_rotate(const std::string& folder, RecordChoice record);
// Adds every visit waiting in the spool to the file now.
int run_drain(const std::string& path);
// The visits waiting in the file's spool, not yet in the file.
std::uint32_t spooled_record_count(const std::string& path);

struct ReportCommandOptions {
  bool json = false;
  std::uint32_t days = 0;            // 0: the whole range
  std::string from, to;              // YYYY/MM/DD, inclusive; empty: open
  std::vector<std::string> exclude;  // addresses or CIDR blocks left out
  std::string geoip;                 // a MaxMind DB file; empty: no countries
  std::string output;                // empty: standard output
  bool force = false;                // replace an existing output
};
// The visit report of site folders (the live file and its archives) or files.
int run_report(const std::vector<std::string>& paths, const ReportCommandOptions& options);

// True when text is a date of the stored shape, YYYY/MM/DD.
bool is_stored_date(const std::string& text);
