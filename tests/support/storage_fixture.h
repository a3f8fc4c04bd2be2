// Storage tests work on the engine's own slot table: a scratch folder holds
// the visitor file and the error log, the visitor slot carries the front
// program's schema, and the fault platform stands between engine and system.
#pragma once

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/visitor_layout.h"

// The clock every storage test runs on unless it sets another.
constexpr ClockReading TEST_CLOCK = {1, 3, 3, 1997, 8, 5, 3};  // Monday 1997/03/03 08:05:03

struct LogEntry {
  std::string date, time, path, message;
};

inline unsigned byte_at(const std::string& bytes, std::size_t offset) {
  return static_cast<unsigned char>(bytes.at(offset));
}
inline std::uint32_t header_count(const std::string& bytes) {
  return byte_at(bytes, 4) | byte_at(bytes, 5) << 8 | byte_at(bytes, 6) << 16 |
         static_cast<std::uint32_t>(byte_at(bytes, 7)) << 24;
}

std::string make_scratch_folder();
void remove_folder(const std::string& folder);
std::string file_bytes(const std::string& path);  // empty when missing
void put_file_bytes(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
std::vector<std::string> folder_entries(const std::string& folder);

// Resets the storage state and points the visitor slot at folder/file_name,
// the log at folder/quillant.ERR.
void aim_visitor_slot(const std::string& folder, const char* file_name = "QUILLANT.DBF");
// Copies the schema and location of the visitor slot into another slot, so a
// test can stand for a second request with its own open file.
void copy_visitor_slot(std::size_t slot);
// Fills a slot's values: DATE and TIME as TEST_CLOCK gives them, then the five
// entry fields; the record is live.
void set_entry_values(std::size_t slot, const char* host, const char* address = "",
                      const char* user = "", const char* ident = "", const char* browser = "");
// Splits a log file into entries; *whole is false when bytes are left over
// or a line is not ended by LF CR.
std::vector<LogEntry> log_entries(const std::string& bytes, bool* whole = nullptr);
// The messages of the log's entries, in order.
std::vector<std::string> logged_messages(const std::string& log_path);

class StorageTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string visitor_path() const { return folder_ + "/QUILLANT.DBF"; }
  std::string log_path() const { return folder_ + "/quillant.ERR"; }
  // Opens (creating when missing) and closes the visitor file, then forgets
  // the log and the counts that took, so a test starts from a plain file.
  void make_visitor_file();
  // Appends records with HOST = the given texts, then closes the file.
  void append_hosts(const std::vector<std::string>& hosts);

  std::string folder_;
};
