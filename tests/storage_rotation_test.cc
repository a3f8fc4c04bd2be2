// A visitor file whose records reach the 2^31-byte seek limit: the append moves
// it aside under a dated name and starts a new file; a failed or refused move
// leaves both as they were and fails the append as before.
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>

#include "engine/storage/database.h"
#include "tests/support/fault_platform.h"
#include "tests/support/storage_fixture.h"
#include "tests/support/visitor_file.h"

namespace {

// The last record that starts below 2^31 bytes: a file holding it is full.
constexpr std::uint32_t FULL_COUNT = 9805861;
constexpr std::uint64_t FULL_SIZE =
    VISITOR_DATA_START + std::uint64_t{FULL_COUNT} * VISITOR_RECORD_LENGTH + 2;
constexpr const char* ARCHIVE_NAME = "quillant-19970303-080503.DBF";  // TEST_CLOCK

// A sparse file: the first record and the end marker stored, the header counting
// every record up to the limit.
void write_full_file(const std::string& path) {
  std::string bytes =
      build_visitor_file({{' ', {"1997/03/03", "08:05:03", "first", "192.0.2.1", "", "", "b"}}},
                         {.count = FULL_COUNT});
  bytes.resize(bytes.size() - 2);
  put_file_bytes(path, bytes);
  std::filesystem::resize_file(path, FULL_SIZE - 2);
  FILE* out = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(out, nullptr);
  std::fseek(out, 0, SEEK_END);
  std::fwrite(VISITOR_END_MARKER.data(), 1, 2, out);
  std::fclose(out);
}

// The first and last bytes of a file, which is all a sparse file of this size stores.
std::string ends_of(const std::string& path) {
  FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return {};
  std::string ends(VISITOR_DATA_START + VISITOR_RECORD_LENGTH + 2, '\0');
  ends.resize(std::fread(ends.data(), 1, VISITOR_DATA_START + VISITOR_RECORD_LENGTH, in));
  std::fseek(in, -2, SEEK_END);
  char tail[2] = {};
  if (std::fread(tail, 1, 2, in) == 2) ends.append(tail, 2);
  std::fclose(in);
  return ends + "/" + std::to_string(std::filesystem::file_size(path));
}

class StorageRotation : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    write_full_file(visitor_path());
    full_ends_ = ends_of(visitor_path());
  }
  std::string archive_path() const { return folder_ + "/" + ARCHIVE_NAME; }
  [[nodiscard]] int append_visit(const char* host) {
    if (open_database(VISITOR_SLOT) != FILE_OK) return FILE_FAILED;
    set_entry_values(VISITOR_SLOT, host);
    const int result =
        write_record(VISITOR_SLOT, true, database_slots[VISITOR_SLOT].layout.count + 1);
    close_file(VISITOR_SLOT);
    return result;
  }
  std::string full_ends_;
};

TEST_F(StorageRotation, AFullFileMovesAsideAndTheVisitStartsANewOne) {
  ASSERT_EQ(append_visit("after"), FILE_OK) << last_error_text;
  EXPECT_EQ(ends_of(archive_path()), full_ends_) << "the full file, as it was";
  const std::string live = file_bytes(visitor_path());
  EXPECT_EQ(live, build_visitor_file({{' ', {"1997/03/03", "08:05:03", "after", "", "", "", ""}}}));
  EXPECT_EQ(logged_messages(log_path()), std::vector<std::string>{"Visitor File Rotated"});
  EXPECT_EQ(folder_entries(folder_),
            (std::vector<std::string>{"QUILLANT.DBF", ARCHIVE_NAME, "quillant.ERR"}));
}

TEST_F(StorageRotation, ARequestThatHeldTheFullFileAppendsToTheNewOne) {
  // Another request opened the full file before the first visit moved it aside.
  ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK);
  copy_visitor_slot(2);
  std::swap(database_slots[2].handle, database_slots[VISITOR_SLOT].handle);
  ASSERT_EQ(append_visit("first-new"), FILE_OK) << last_error_text;
  set_entry_values(2, "second-new");
  ASSERT_EQ(write_record(2, true, FULL_COUNT + 1), FILE_OK) << last_error_text;
  close_file(2);
  EXPECT_EQ(ends_of(archive_path()), full_ends_);
  const std::string live = file_bytes(visitor_path());
  EXPECT_EQ(stored_count(live), 2u);
  EXPECT_EQ(stored_record(live, 2).shown().host, "second-new");
  EXPECT_EQ(logged_messages(log_path()), std::vector<std::string>{"Visitor File Rotated"});
  EXPECT_EQ(folder_entries(folder_).size(), 3u) << "one archive";
}

TEST_F(StorageRotation, AMoveThatFailsLeavesTheFileAndFailsTheAppend) {
  plan_fault(FaultOp::MOVE_ASIDE, 1);
  EXPECT_EQ(append_visit("lost"), FILE_FAILED);
  EXPECT_EQ(faults_fired(FaultOp::MOVE_ASIDE), 1u);
  EXPECT_STREQ(last_error_text, "File Record Seek Error");
  EXPECT_EQ(ends_of(visitor_path()), full_ends_);
  EXPECT_FALSE(file_exists(archive_path()));
  EXPECT_EQ(logged_messages(log_path()), std::vector<std::string>{"File Record Seek Error"});
}

TEST_F(StorageRotation, AnArchiveNameTakenIsNeverReplaced) {
  put_file_bytes(archive_path(), "an older archive");
  use_virtual_time();  // the clock stays fixed: the next second's name is this one too
  EXPECT_EQ(append_visit("lost"), FILE_FAILED);
  EXPECT_GE(virtual_time_ms(), 1000u) << "waited for the next second";
  EXPECT_EQ(file_bytes(archive_path()), "an older archive");
  EXPECT_EQ(ends_of(visitor_path()), full_ends_);
  EXPECT_EQ(logged_messages(log_path()), std::vector<std::string>{"File Record Seek Error"});
}

TEST_F(StorageRotation, TheToolsRotateTakesAnyFileAndTheSameNames) {
  std::filesystem::remove(visitor_path());
  put_file_bytes(folder_ + "/Quillant.dbf", "live");
  char archive[PATH_SIZE];
  const std::string live = folder_ + "/QUILLANT.DBF";
  ASSERT_EQ(rotate_visitor_file(NO_FILE, live.c_str(), archive, sizeof archive),
            RotateResult::ROTATED);
  EXPECT_EQ(std::string(archive), archive_path());
  EXPECT_EQ(file_bytes(archive_path()), "live");
  put_file_bytes(visitor_path(), "next");
  use_virtual_time();
  EXPECT_EQ(rotate_visitor_file(NO_FILE, live.c_str(), archive, sizeof archive),
            RotateResult::NAME_TAKEN);
  EXPECT_EQ(file_bytes(visitor_path()), "next");
  std::filesystem::remove(visitor_path());
  EXPECT_EQ(rotate_visitor_file(NO_FILE, live.c_str(), archive, sizeof archive),
            RotateResult::ALREADY_MOVED);
}

}  // namespace
