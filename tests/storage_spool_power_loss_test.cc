// The spool's drain through a power loss at every flush it makes. A platform
// table keeps, at each flush, what a disk holds for sure: the visitor file as
// its last flush left it, and the waiting folder's names as its last flush left
// them. At each cut the next drain starts from that state, from the state with
// the file's later writes kept, and from the one with the folder's later
// renames and removals kept (a power loss may keep any of them): every spooled
// visit ends in the file exactly once, after the records it held before.
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/database.h"
#include "engine/storage/spool.h"
#include "tests/support/fault_platform.h"
#include "tests/support/storage_fixture.h"
#include "tests/support/visitor_file.h"

namespace {

constexpr int SPOOLED = 6;

std::set<std::string> folder_names(const std::string& folder) {
  std::set<std::string> names;
  for (const std::string& name : folder_entries(folder)) names.insert(name);
  return names;
}

// What the disk holds for sure at one flush, and what it may hold besides.
struct DurableState {
  std::string file_flushed, file_now;
  std::set<std::string> names_flushed, names_now;
};

struct PowerLossRecorder {
  std::string visitor_path, waiting;
  std::string file_flushed;
  std::set<std::string> names_flushed;
  std::vector<DurableState> cuts;
};
PowerLossRecorder recorder;

void record_cut() {
  recorder.cuts.push_back({recorder.file_flushed, file_bytes(recorder.visitor_path),
                           recorder.names_flushed, folder_names(recorder.waiting)});
}

int flush_recorded(FileHandle handle) {
  const int result = NATIVE_PLATFORM.flush_file(handle);
  if (handle == database_slots[VISITOR_SLOT].handle) {
    recorder.file_flushed = file_bytes(recorder.visitor_path);
    record_cut();
  }
  return result;
}

int flush_folder_recorded(const char* path) {
  const int result = NATIVE_PLATFORM.flush_folder(path);
  if (recorder.waiting == path) {
    recorder.names_flushed = folder_names(recorder.waiting);
    record_cut();
  }
  return result;
}

class SpoolPowerLoss : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    spool_ = folder_ + "/spool";
    setenv("QUILLANT_SPOOL", spool_.c_str(), 1);
    append_hosts({"kept-1", "kept-2", "kept-3"});
    for (int i = 0; i < SPOOLED; ++i) {
      aim_visitor_slot(folder_);
      set_entry_values(VISITOR_SLOT, ("spooled-" + std::to_string(i)).c_str());
      ASSERT_EQ(spool_current_record(VISITOR_SLOT), FILE_OK) << i;
    }
    waiting_ = spool_ + "/quillant.waiting";
    for (const std::string& name : folder_entries(waiting_)) {
      entries_[stem(name)] = file_bytes(waiting_ + "/" + name);
    }
    ASSERT_EQ(entries_.size(), static_cast<std::size_t>(SPOOLED));
    before_ = file_bytes(visitor_path());
  }
  void TearDown() override {
    unsetenv("QUILLANT_SPOOL");
    StorageTest::TearDown();
  }
  static std::string stem(const std::string& name) { return name.substr(0, name.find('.')); }

  // Puts the disk as a cut left it: the file's bytes, the waiting folder's names
  // (each entry's bytes never change once it has a name there).
  void restore(const std::string& file, const std::set<std::string>& names) {
    put_file_bytes(visitor_path(), file);
    std::filesystem::remove_all(waiting_);
    if (names.empty()) return;
    std::filesystem::create_directories(waiting_);
    for (const std::string& name : names)
      put_file_bytes(waiting_ + "/" + name, entries_.at(stem(name)));
  }

  void drain(std::uint32_t* added) {
    ASSERT_EQ(aim_slot_at_file(VISITOR_SLOT, visitor_path().c_str()), FILE_OK);
    DrainTally tally;
    ASSERT_EQ(drain_spool(VISITOR_SLOT, SpoolBound::ALL, &tally), FILE_OK) << last_error_text;
    EXPECT_EQ(tally.waiting, 0u);
    *added = tally.added;
  }

  void expect_each_visit_once(const std::string& context) {
    const std::string after = file_bytes(visitor_path());
    std::multiset<std::string> hosts;
    const std::uint32_t count = stored_count(after);
    for (std::uint32_t record = 1; record <= count; ++record) {
      hosts.insert(stored_record(after, record).shown().host);
    }
    std::multiset<std::string> expected = {"kept-1", "kept-2", "kept-3"};
    for (int i = 0; i < SPOOLED; ++i) expected.insert("spooled-" + std::to_string(i));
    EXPECT_EQ(hosts, expected) << context;
    EXPECT_EQ(after.size(), VISITOR_DATA_START + count * VISITOR_RECORD_LENGTH + 2) << context;
    EXPECT_EQ(after.substr(VISITOR_DATA_START, 3 * VISITOR_RECORD_LENGTH),
              before_.substr(VISITOR_DATA_START, 3 * VISITOR_RECORD_LENGTH))
        << context;
  }

  std::string spool_, waiting_, before_;
  std::map<std::string, std::string> entries_;
};

TEST_F(SpoolPowerLoss, EveryCutLeavesEachSpooledVisitToBeAddedOnce) {
  PlatformOps recording = NATIVE_PLATFORM;
  recording.flush_file = flush_recorded;
  recording.flush_folder = flush_folder_recorded;
  recorder = {visitor_path(), waiting_, before_, folder_names(waiting_), {}};
  platform = &recording;
  std::uint32_t added = 0;
  drain(&added);
  platform = &NATIVE_PLATFORM;
  EXPECT_EQ(added, static_cast<std::uint32_t>(SPOOLED));
  expect_each_visit_once("without a cut");
  const std::vector<DurableState> cuts = recorder.cuts;
  // The claims' flush, the records' flush and the header's at least.
  ASSERT_GE(cuts.size(), 3u);
  for (std::size_t cut = 0; cut < cuts.size(); ++cut) {
    const DurableState& state = cuts[cut];
    const std::pair<const std::string*, const std::set<std::string>*> disks[] = {
        {&state.file_flushed, &state.names_flushed},
        {&state.file_now, &state.names_flushed},
        {&state.file_flushed, &state.names_now},
        {&state.file_now, &state.names_now}};
    for (std::size_t disk = 0; disk < std::size(disks); ++disk) {
      const std::string context = "cut " + std::to_string(cut) + ", disk " + std::to_string(disk);
      restore(*disks[disk].first, *disks[disk].second);
      std::uint32_t again = 0;
      drain(&again);
      expect_each_visit_once(context);
      EXPECT_FALSE(std::filesystem::exists(waiting_)) << context;
    }
  }
}

int keep_entry(const char*) { return FILE_FAILED; }

// Killed, or the power cut, after the lock was let go and before its claims
// were taken away: the claims stay while other visits append after them, and
// each settles as in the file, never added again.
TEST_F(SpoolPowerLoss, ClaimsLeftAfterTheLockIsLetGoAreNeverAddedAgain) {
  PlatformOps keeping = NATIVE_PLATFORM;
  keeping.remove_entry = keep_entry;
  platform = &keeping;
  ASSERT_EQ(aim_slot_at_file(VISITOR_SLOT, visitor_path().c_str()), FILE_OK);
  DrainTally tally;
  ASSERT_EQ(drain_spool(VISITOR_SLOT, SpoolBound::ALL, &tally), FILE_OK) << last_error_text;
  platform = &NATIVE_PLATFORM;
  EXPECT_EQ(tally.added, static_cast<std::uint32_t>(SPOOLED));
  std::size_t claims = 0;
  for (const std::string& name : folder_entries(waiting_)) {
    claims += name.size() > 6 && name.substr(name.size() - 6) == ".claim";
  }
  EXPECT_EQ(claims, static_cast<std::size_t>(SPOOLED));
  append_hosts({"later-1", "later-2"});
  const std::string appended = file_bytes(visitor_path());
  EXPECT_EQ(stored_count(appended), static_cast<std::uint32_t>(3 + SPOOLED + 2));
  std::uint32_t added = 0;
  drain(&added);
  EXPECT_EQ(added, 0u);
  EXPECT_EQ(file_bytes(visitor_path()), appended);
  EXPECT_FALSE(std::filesystem::exists(waiting_));
}

}  // namespace
