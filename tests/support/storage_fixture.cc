/*
 * Gives storage tests a private folder and a known engine state, and reads back the files that
 * result. SetUp makes the folder before aim_visitor_slot puts its path in the slot and the log
 * location; TearDown closes what a test left open before deleting the folder. Between the two,
 * set_entry_values fills a slot for write_record, and file_bytes, log_entries and logged_messages
 * show the outcome. The slot table and last_error_text are globals, so one test's leftovers would
 * reach the next.
 */
#include "tests/support/storage_fixture.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdlib.h>

#include "engine/request/lifecycle.h"
#include "engine/state/request_state.h"
#include "engine/storage/database.h"
#include "profiles/profile.h"
#include "profiles/schema.h"
#include "tests/support/fault_platform.h"

// mkdtemp overwrites the six X's in place, so the pattern must be a writable string. Failure
// returns an empty name, which SetUp asserts on.
std::string make_scratch_folder() {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::string pattern = (base / "quillant-storage-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

void remove_folder(const std::string& folder) {
  std::error_code ignored;
  // The empty name of a failed SetUp reaches here through TearDown and is skipped; other errors
  // are dropped.
  if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void put_file_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

std::vector<std::string> folder_entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

void aim_visitor_slot(const std::string& folder, const char* file_name) {
  reset_request();
  active_profile = &FRONT_PROFILE;
  setup_schema(VISITOR_SLOT);
  const std::string path = folder + "/" + file_name;
  std::snprintf(database_slots[VISITOR_SLOT].path, PATH_SIZE, "%s", path.c_str());
  const std::string directory = folder + "/";
  set_log_location("", directory.c_str(), "quillant");
}

void copy_visitor_slot(std::size_t slot) {
  const DatabaseSlot& visitor = database_slots[VISITOR_SLOT];
  DatabaseSlot& copy = database_slots[slot];
  copy = visitor;
  // A shared handle would be closed twice in TearDown, once for each slot.
  copy.handle = NO_FILE;
  for (std::size_t i = 0; i < copy.field_count; ++i) {
    // The struct copy leaves each value pointer inside the visitor slot's value_area. Keeping the
    // offset but changing the base gives the copy its own storage.
    copy.fields[i].value = copy.value_area + (visitor.fields[i].value - visitor.value_area);
  }
}

void set_entry_values(std::size_t slot, const char* host, const char* address, const char* user,
                      const char* ident, const char* browser) {
  DatabaseSlot& database = database_slots[slot];
  const char* values[] = {"1997/03/03", "08:05:03", host, address, user, ident, browser};
  for (std::size_t i = 0; i < FIELD_COUNT; ++i) {
    // The extra byte holds the terminator; longer text is cut to the field's width.
    std::snprintf(database.fields[i].value, database.fields[i].width + 1u, "%s", values[i]);
  }
  database.deletion_flag = LIVE_FLAG;
}

std::vector<LogEntry> log_entries(const std::string& bytes, bool* whole) {
  std::vector<LogEntry> entries;
  std::vector<std::string> lines;
  std::size_t at = 0;
  bool ok = true;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find("\n\r", at);
    if (end == std::string::npos) {
      ok = false;
      break;
    }
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  // An entry takes four lines: five complete lines give one entry and *whole false.
  if (lines.size() % 4 != 0) ok = false;
  for (std::size_t i = 0; i + 3 < lines.size(); i += 4) {
    entries.push_back({lines[i], lines[i + 1], lines[i + 2], lines[i + 3]});
  }
  if (whole != nullptr) *whole = ok;
  return entries;
}

std::vector<std::string> logged_messages(const std::string& log_path) {
  std::vector<std::string> messages;
  for (const LogEntry& entry : log_entries(file_bytes(log_path))) messages.push_back(entry.message);
  return messages;
}

void StorageTest::SetUp() {
  folder_ = make_scratch_folder();
  ASSERT_FALSE(folder_.empty());
  install_fault_platform();
  set_fixed_clock(TEST_CLOCK);
  aim_visitor_slot(folder_);
}

void StorageTest::TearDown() {
  for (std::size_t slot = 0; slot < SLOT_COUNT; ++slot) {
    // Closing goes straight to NATIVE_PLATFORM, so a fault still planned by the test cannot make
    // it fail.
    if (database_slots[slot].handle > 0)
      (void)NATIVE_PLATFORM.close_file(database_slots[slot].handle);
    database_slots[slot].handle = NO_FILE;
  }
  release_file_security();
  restore_native_platform();
  remove_folder(folder_);
}

void StorageTest::make_visitor_file() {
  ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK) << last_error_text;
  close_file(VISITOR_SLOT);
  std::filesystem::remove(log_path());
  last_error_text[0] = '\0';
  clear_fault_plans();
}

void StorageTest::append_hosts(const std::vector<std::string>& hosts) {
  ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK) << last_error_text;
  for (const std::string& host : hosts) {
    set_entry_values(VISITOR_SLOT, host.c_str());
    // The target is one past the count held at that moment, so it is read afresh for each host. A
    // failed assertion leaves the file open for TearDown to close.
    ASSERT_EQ(write_record(VISITOR_SLOT, true, database_slots[VISITOR_SLOT].layout.count + 1),
              FILE_OK)
        << last_error_text;
  }
  close_file(VISITOR_SLOT);
}
