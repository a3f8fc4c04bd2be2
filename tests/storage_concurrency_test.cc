// Requests at the same moment, as separate processes: appends that never lose
// a record nor share a number, one file from creators that race, and names
// that resolve ignoring case.
#include <cstdio>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/database.h"
#include "tests/support/child_processes.h"
#include "tests/support/fault_platform.h"
#include "tests/support/storage_fixture.h"

namespace {

class StorageConcurrency : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    restore_native_platform();
  }

  // Every record as "<flag><HOST>", read through the engine.
  std::vector<std::string> stored_hosts() {
    std::vector<std::string> hosts;
    if (open_database(VISITOR_SLOT) != FILE_OK) return hosts;
    const DatabaseSlot& visitor = database_slots[VISITOR_SLOT];
    for (std::uint32_t record = 1; record <= visitor.layout.count; ++record) {
      if (read_record(VISITOR_SLOT, record) != FILE_OK) break;
      hosts.push_back(static_cast<char>(visitor.deletion_flag) +
                      std::string(visitor.fields[2].value));
    }
    close_file(VISITOR_SLOT);
    return hosts;
  }
};

// One request: open, append one visit, close, as a visit does.
int append_visit(const char* host) {
  if (open_database(VISITOR_SLOT) != FILE_OK) return 1;
  set_entry_values(VISITOR_SLOT, host);
  const int result =
      write_record(VISITOR_SLOT, true, database_slots[VISITOR_SLOT].layout.count + 1);
  close_file(VISITOR_SLOT);
  return result == FILE_OK ? 0 : 2;
}

TEST_F(StorageConcurrency, SixteenAppendersAtOnceStoreEveryRecordOnce) {
  constexpr int PROCESSES = 16;
  constexpr int APPENDS = 50;
  make_visitor_file();
  const std::vector<int> statuses = run_children(PROCESSES, [](int process) {
    char host[40];
    for (int i = 0; i < APPENDS; ++i) {
      std::snprintf(host, sizeof host, "p%02d-%02d", process, i);
      if (const int failed = append_visit(host)) return failed;
    }
    return 0;
  });
  EXPECT_EQ(statuses, std::vector<int>(PROCESSES, 0)) << last_error_text;

  const std::vector<std::string> hosts = stored_hosts();
  ASSERT_EQ(hosts.size(), static_cast<std::size_t>(PROCESSES * APPENDS));
  std::set<std::string> expected;
  for (int process = 0; process < PROCESSES; ++process) {
    for (int i = 0; i < APPENDS; ++i) {
      char host[40];
      std::snprintf(host, sizeof host, " p%02d-%02d", process, i);
      expected.insert(host);
    }
  }
  EXPECT_EQ(std::set<std::string>(hosts.begin(), hosts.end()), expected) << "each exactly once";

  const std::string bytes = file_bytes(visitor_path());
  EXPECT_EQ(bytes.size(), VISITOR_DATA_START + PROCESSES * APPENDS * VISITOR_RECORD_LENGTH + 2);
  EXPECT_EQ(header_count(bytes), static_cast<std::uint32_t>(PROCESSES * APPENDS));
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\x0D\x1A");
  EXPECT_FALSE(file_exists(log_path())) << file_bytes(log_path());
}

// Requests reaching an empty folder together: one file, no visit lost.
TEST_F(StorageConcurrency, CreatorsThatRaceEndWithOneFileAndEveryVisit) {
  constexpr int PROCESSES = 12;
  const std::vector<int> statuses = run_children(PROCESSES, [](int process) {
    char host[40];
    std::snprintf(host, sizeof host, "first-%02d", process);
    return append_visit(host);
  });
  EXPECT_EQ(statuses, std::vector<int>(PROCESSES, 0));
  EXPECT_EQ(folder_entries(folder_), (std::vector<std::string>{"QUILLANT.DBF", "quillant.ERR"}));
  EXPECT_EQ(stored_hosts().size(), static_cast<std::size_t>(PROCESSES));
  for (const std::string& message : logged_messages(log_path())) {
    EXPECT_EQ(message, "Can't Append File") << "nothing worse than finding no file";
  }
}

// The front program names the file after itself, the viewer asks for
// QUILLANT.DBF: both reach one file.
TEST_F(StorageConcurrency, NamesResolveIgnoringCaseAndCreateNoSecondFile) {
  aim_visitor_slot(folder_, "quillant.DBF");
  append_hosts({"front"});
  aim_visitor_slot(folder_, "QUILLANT.DBF");
  append_hosts({"viewer"});
  EXPECT_EQ(stored_hosts(), (std::vector<std::string>{" front", " viewer"}));
  EXPECT_EQ(folder_entries(folder_), (std::vector<std::string>{"quillant.DBF", "quillant.ERR"}));

  // Found under the directory lock when an open misses it, too.
  bool found = false;
  ASSERT_EQ(create_file(VISITOR_SLOT, &found), FILE_OK);
  EXPECT_TRUE(found);
  close_file(VISITOR_SLOT);
  EXPECT_EQ(folder_entries(folder_), (std::vector<std::string>{"quillant.DBF", "quillant.ERR"}));
}

// A creator killed while formatting leaves its staging file; the next
// creator, holding the directory lock, knows nobody else is formatting.
TEST_F(StorageConcurrency, StagingLeftByAKilledCreatorIsTakenAway) {
  put_file_bytes(folder_ + "/.QUILLANT.DBF.4242.new", "half formatted");
  put_file_bytes(folder_ + "/.quillant.dbf.77.new", "");
  put_file_bytes(folder_ + "/.QUILLANT.DBF.notes", "someone else's");
  append_hosts({"first"});
  EXPECT_EQ(folder_entries(folder_),
            (std::vector<std::string>{".QUILLANT.DBF.notes", "QUILLANT.DBF", "quillant.ERR"}));
  EXPECT_EQ(stored_hosts(), std::vector<std::string>{" first"});
}

// On a shared file system the directory lock covers one host: another host may
// link its complete file while this request formats its own. The loser appends there.
TEST_F(StorageConcurrency, CreatorThatLosesTheLinkAppendsToTheFileThatWon) {
  append_hosts({"other host"});
  const std::string other = folder_ + "/other-host.DBF";
  ASSERT_EQ(std::rename(visitor_path().c_str(), other.c_str()), 0);
  std::remove(log_path().c_str());

  bool found = true;
  ASSERT_EQ(create_file(VISITOR_SLOT, &found), FILE_OK);
  ASSERT_FALSE(found);
  ASSERT_EQ(std::rename(other.c_str(), visitor_path().c_str()), 0);  // the other host's link
  ASSERT_EQ(format_new_file(VISITOR_SLOT), FILE_OK) << last_error_text;
  EXPECT_EQ(append_visit("loser"), 0) << last_error_text;

  EXPECT_EQ(stored_hosts(), (std::vector<std::string>{" other host", " loser"}));
  EXPECT_EQ(folder_entries(folder_), std::vector<std::string>{"QUILLANT.DBF"}) << "no staging left";
}

}  // namespace
