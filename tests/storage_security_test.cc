// Access lists of created files: the list that is built, the mode it gives a
// new file whatever the umask, and every failing step of the set-up.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

#include "engine/storage/database.h"
#include "tests/support/fault_platform.h"
#include "tests/support/storage_fixture.h"

namespace {

using std::filesystem::perms;

constexpr perms SHARED_GROUP_MODE =
    perms::owner_read | perms::owner_write | perms::group_read | perms::group_write;
constexpr perms OWNER_ONLY_MODE = perms::owner_read | perms::owner_write;
constexpr mode_t TEST_UMASK = 022;
// 0666 & ~022 is 0644, what the umask alone leaves when no access list applies. It differs from
// both 0660 and 0600, so the mode by itself tells which way a file was created.
constexpr perms PROCESS_DEFAULT_MODE = static_cast<perms>(0666 & ~TEST_UMASK);

perms mode_of(const std::string& path) {
  return std::filesystem::status(path).permissions() & perms::mask;
}

enum class Trustee { USER, WORLD, DIALUP };

// One access-allowed entry as Windows lays it out.
std::string entry_bytes(Trustee trustee, std::uint32_t mask) {
  std::string sid;
  if (trustee == Trustee::USER) {
    const std::uint32_t uid = geteuid();
    // The explicit length 12 is needed because the bytes include zeros; without it the string
    // would end at the first one, after two bytes.
    sid = std::string("\x01\x02\x00\x00\x00\x00\x00\x16\x01\x00\x00\x00", 12);
    // Appends the uid lowest byte first, so 1000 (0x3E8) becomes E8 03 00 00 and the SID grows
    // from 12 to 16 bytes.
    for (int i = 0; i < 4; ++i) sid += static_cast<char>(uid >> (8 * i));
  } else if (trustee == Trustee::WORLD) {
    sid = std::string("\x01\x01\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00", 12);
  } else {
    sid = std::string("\x01\x01\x00\x00\x00\x00\x00\x05\x01\x00\x00\x00", 12);
  }
  // Bytes 2 and 3 hold the size of the whole entry: these 4 bytes, 4 of mask, then the SID. That
  // is 24 for the user and 20 for the other two, so the high byte can stay 0.
  std::string entry = {0, 0, static_cast<char>(8 + sid.size()), 0};
  for (int i = 0; i < 4; ++i) entry += static_cast<char>(mask >> (8 * i));
  return entry + sid;
}

// These three must stay above SECURITY_CASES, which copies them: objects with run-time
// initialisation in one source file are set up in order of definition, and a table placed earlier
// would copy strings not yet built.
const std::string USER_ENTRY = entry_bytes(Trustee::USER, 0x10000000);
const std::string WORLD_ENTRY = entry_bytes(Trustee::WORLD, 0xC0000000);
const std::string DIALUP_ENTRY = entry_bytes(Trustee::DIALUP, 0xC0000000);

// The entries of the list the attributes carry now.
std::string installed_entries(std::size_t* count) {
  // The early return leaves *count untouched, so callers have to set it to 0 first.
  const SecurityDescriptor* descriptor = file_security_attributes.descriptor;
  if (descriptor == nullptr || !descriptor->access_list_present) return {};
  const auto* list = static_cast<const unsigned char*>(descriptor->access_list);
  *count = list[4] | list[5] << 8;
  // Starts past the 8-byte list header and steps by the size stored in each entry. With all three
  // entries, used goes 8, 32, 52, 72 and the result is 64 bytes long.
  std::size_t used = 8;
  for (std::size_t i = 0; i < *count; ++i) used += list[used + 2] | list[used + 3] << 8;
  return std::string(reinterpret_cast<const char*>(list) + 8, used - 8);
}

// Runs each test under a known umask, since the mode of a file made without an access list depends
// on it. The umask belongs to the whole process, so the earlier value is put back for the tests
// that follow.
class StorageSecurity : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    saved_umask_ = umask(TEST_UMASK);
  }
  void TearDown() override {
    umask(saved_umask_);
    StorageTest::TearDown();
  }
  mode_t saved_umask_ = 0;
};

TEST_F(StorageSecurity, NewFilesCarryUserWorldDialupAndGetMode0660WhateverTheUmask) {
  for (mode_t mask : {0000, 0022, 0077, 0777}) {
    SCOPED_TRACE(mask);
    // Both files must go before each pass: the mode is given at creation, and a file left from the
    // pass before would keep its old one.
    std::filesystem::remove(visitor_path());
    std::filesystem::remove(log_path());
    umask(mask);
    ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK) << last_error_text;
    close_file(VISITOR_SLOT);
    EXPECT_EQ(mode_of(visitor_path()), SHARED_GROUP_MODE);
    EXPECT_EQ(mode_of(log_path()), SHARED_GROUP_MODE);
  }
  ASSERT_NE(file_security_attributes.descriptor, nullptr);
  EXPECT_TRUE(file_security_attributes.inherit_handle);
  EXPECT_EQ(file_security_attributes.length, sizeof(SecurityAttributes));
  const auto* list =
      static_cast<const unsigned char*>(file_security_attributes.descriptor->access_list);
  EXPECT_EQ(list[0], 2u) << "revision";
  // The sum is 80 bytes, while the header and the entries fill 8 + 24 + 20 + 20 = 72. The last 8
  // stay unused, which is why installed_entries walks the entries and doesn't rely on this size.
  EXPECT_EQ(list[2] | list[3] << 8, 16 + 12 + 12 + 40) << "the three SIDs and 40 bytes";
  std::size_t count = 0;
  EXPECT_EQ(installed_entries(&count), USER_ENTRY + WORLD_ENTRY + DIALUP_ENTRY);
  EXPECT_EQ(count, 3u);

  release_file_security();
  EXPECT_EQ(file_security_attributes.descriptor, nullptr);
}

// One planned failure: the call-th call of op fails, counted from 1 and separately for each op.
struct SecurityCase {
  const char* name;
  FaultOp op;
  unsigned call;
  const char* message;
  perms mode;
  std::vector<std::string> entries;  // of the list the file got; none: default security
};

void PrintTo(const SecurityCase& entry, std::ostream* out) { *out << entry.name; }

// Calls are counted per operation, so the four ALLOCATE cases are the token, World, Dialup and
// list buffers. A failure other than a dropped entry leaves no list installed, and the file falls
// back to 0644. This holds even for the two descriptor steps, which come after the entries were
// added.
const SecurityCase SECURITY_CASES[] = {
    {"ProcessToken",
     FaultOp::OPEN_PROCESS_TOKEN,
     1,
     "No Open Process Token",
     PROCESS_DEFAULT_MODE,
     {}},
    {"TokenSize",
     FaultOp::GET_TOKEN_USER,
     1,
     "Get Token Info Size Failed",
     PROCESS_DEFAULT_MODE,
     {}},
    {"TokenMemory", FaultOp::ALLOCATE, 1, "Get Token Memory Failed", PROCESS_DEFAULT_MODE, {}},
    {"TokenInformation",
     FaultOp::GET_TOKEN_USER,
     2,
     "Get Token Information Failed",
     PROCESS_DEFAULT_MODE,
     {}},
    {"WorldAllocate",
     FaultOp::ALLOCATE_AND_INITIALIZE_SID,
     1,
     "Allocate-init SecurityWorld ID Failed",
     PROCESS_DEFAULT_MODE,
     {}},
    {"WorldMemory",
     FaultOp::ALLOCATE,
     2,
     "SecurityWorld ID Memory Failed",
     PROCESS_DEFAULT_MODE,
     {}},
    {"WorldCopy", FaultOp::COPY_SID, 1, "Copy SecurityWorld ID Failed", PROCESS_DEFAULT_MODE, {}},
    {"DialupAllocate",
     FaultOp::ALLOCATE_AND_INITIALIZE_SID,
     2,
     "Allocate-init SecurityDialup ID Failed",
     PROCESS_DEFAULT_MODE,
     {}},
    {"DialupMemory",
     FaultOp::ALLOCATE,
     3,
     "SecurityDialup ID Memory Failed",
     PROCESS_DEFAULT_MODE,
     {}},
    {"DialupCopy", FaultOp::COPY_SID, 2, "Copy SecurityDialup ID Failed", PROCESS_DEFAULT_MODE, {}},
    {"ListMemory",
     FaultOp::ALLOCATE,
     4,
     "Access Control List Memory Failed",
     PROCESS_DEFAULT_MODE,
     {}},
    {"ListInit",
     FaultOp::INITIALIZE_ACCESS_LIST,
     1,
     "Init Access Control List Failed",
     PROCESS_DEFAULT_MODE,
     {}},
    // A dropped entry only narrows the list. The owner is one of World too.
    {"UserEntry",
     FaultOp::ADD_ACCESS_ALLOWED,
     1,
     "Add User Access Allowed ACL Failed",
     SHARED_GROUP_MODE,
     {WORLD_ENTRY, DIALUP_ENTRY}},
    {"WorldEntry",
     FaultOp::ADD_ACCESS_ALLOWED,
     2,
     "Add World Access Allowed ACL Failed",
     OWNER_ONLY_MODE,
     {USER_ENTRY, DIALUP_ENTRY}},
    {"DialupEntry",
     FaultOp::ADD_ACCESS_ALLOWED,
     3,
     "Add Dialup Access Allowed ACL Failed",
     SHARED_GROUP_MODE,
     {USER_ENTRY, WORLD_ENTRY}},
    {"DescriptorInit",
     FaultOp::INITIALIZE_DESCRIPTOR,
     1,
     "Init Security Descriptor Failed",
     PROCESS_DEFAULT_MODE,
     {}},
    {"DescriptorList",
     FaultOp::SET_DESCRIPTOR_ACCESS_LIST,
     1,
     "Set Security Descriptor Failed",
     PROCESS_DEFAULT_MODE,
     {}},
};

// Takes WithParamInterface and not TestWithParam, because StorageSecurity already brings in the
// testing::Test base and a second one would clash.
class SecurityFaults : public StorageSecurity, public testing::WithParamInterface<SecurityCase> {};

// The log is there, so the set-up of the visitor file is the only one.
TEST_P(SecurityFaults, AreLoggedAndTheFileIsCreatedAllTheSame) {
  const SecurityCase& fault = GetParam();
  put_file_bytes(log_path(), "");
  plan_fault(fault.op, fault.call);
  ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK) << last_error_text;
  // Shows that the planned call was really reached, and that it did not fail a second time.
  EXPECT_EQ(faults_fired(fault.op), 1u);
  close_file(VISITOR_SLOT);
  EXPECT_EQ(file_bytes(visitor_path()).size(), VISITOR_EMPTY_SIZE);
  // The first message doesn't come from the planned fault: LogSetUpFailureShowsOnlyInTheErrorText
  // expects it too, although the visitor file's set-up works there.
  EXPECT_EQ(logged_messages(log_path()),
            (std::vector<std::string>{"Can't Append File", fault.message}));
  EXPECT_STREQ(last_error_text, fault.message);
  EXPECT_EQ(mode_of(visitor_path()), fault.mode);
  std::size_t count = 0;
  std::string expected;
  for (const std::string& entry : fault.entries) expected += entry;
  EXPECT_EQ(installed_entries(&count), expected);
  EXPECT_EQ(count, fault.entries.size());
}

INSTANTIATE_TEST_SUITE_P(All, SecurityFaults, testing::ValuesIn(SECURITY_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// On a fresh installation the token is asked for twice: for the log, then
// for the visitor file.
TEST_F(StorageSecurity, NoTokenAtAllCreatesBothFilesWithDefaultSecurity) {
  plan_fault(FaultOp::OPEN_PROCESS_TOKEN, 1, FaultRepeat::FROM_THEN_ON);
  ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK) << last_error_text;
  close_file(VISITOR_SLOT);
  EXPECT_EQ(faults_fired(FaultOp::OPEN_PROCESS_TOKEN), 2u);
  EXPECT_EQ(logged_messages(log_path()),
            (std::vector<std::string>{"Can't Append File", "No Open Process Token"}));
  EXPECT_EQ(mode_of(visitor_path()), PROCESS_DEFAULT_MODE);
  EXPECT_EQ(mode_of(log_path()), PROCESS_DEFAULT_MODE);
}

// The log slot logs nothing: its set-up's failure shows only in the text.
TEST_F(StorageSecurity, LogSetUpFailureShowsOnlyInTheErrorText) {
  plan_fault(FaultOp::OPEN_PROCESS_TOKEN, 1);
  ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK) << last_error_text;
  close_file(VISITOR_SLOT);
  // The visitor file's set-up runs later and succeeds, so this also checks that a success doesn't
  // clear the text.
  EXPECT_STREQ(last_error_text, "No Open Process Token");
  EXPECT_EQ(logged_messages(log_path()), std::vector<std::string>{"Can't Append File"});
  EXPECT_EQ(mode_of(log_path()), PROCESS_DEFAULT_MODE);
  EXPECT_EQ(mode_of(visitor_path()), SHARED_GROUP_MODE);
}

// A failed set-up leaves the attributes as the last good one made them.
TEST_F(StorageSecurity, FailedSetUpKeepsTheListMadeForTheLog) {
  plan_fault(FaultOp::OPEN_PROCESS_TOKEN, 2);  // the log's works, the visitor file's fails
  ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK) << last_error_text;
  close_file(VISITOR_SLOT);
  EXPECT_EQ(logged_messages(log_path()),
            (std::vector<std::string>{"Can't Append File", "No Open Process Token"}));
  // 0660 and not 0644, although this file's own set-up failed: the list kept from the log's set-up
  // is applied to it.
  EXPECT_EQ(mode_of(visitor_path()), SHARED_GROUP_MODE);
  std::size_t count = 0;
  EXPECT_EQ(installed_entries(&count), USER_ENTRY + WORLD_ENTRY + DIALUP_ENTRY);
}

}  // namespace
