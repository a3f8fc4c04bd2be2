// The retention step: which addresses keep what, which records change, and
// that every other byte of the file stays as it was.
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

#include "engine/form/address_mask.h"
#include "programs/quillant-admin/admin_commands.h"
#include "programs/quillant-admin/admin_file.h"
#include "tests/support/storage_fixture.h"
#include "tests/support/visitor_file.h"

namespace {

// The name becomes the end of the generated test's name, so it has to be unique and hold only
// letters, digits and underscores.
struct MaskCase {
  const char* name;
  const char* address;
  const char* masked;
};

// An IPv4 address keeps three parts and gets 0 as its fourth. An IPv6 address keeps three groups,
// in lower case and without leading zeros, and a gap is filled before the cut: 2001:db8::1 has 0
// as its third group, hence 2001:db8:0::. Text that does not parse as an address is expected to
// come out empty, so nothing unrecognised survives the masking.
constexpr MaskCase MASK_CASES[] = {
    {"Ipv4", "192.168.17.42", "192.168.17.0"},
    {"Ipv4Masked", "192.168.17.0", "192.168.17.0"},
    {"Ipv4Loopback", "127.0.0.1", "127.0.0.0"},
    {"Ipv6Full", "2001:0db8:85a3:0000:0000:8a2e:0370:7334", "2001:db8:85a3::"},
    {"Ipv6Short", "2001:db8::1", "2001:db8:0::"},
    {"Ipv6Upper", "FE80::1%eth0", "fe80:0:0::"},
    {"Ipv6Loopback", "::1", "0:0:0::"},
    {"Ipv6Masked", "2001:db8:85a3::", "2001:db8:85a3::"},
    {"Blank", "", ""},
    {"HostName", "dialup.example.net", ""},
    {"Ipv4TooLarge", "300.1.1.1", ""},
    {"Ipv4FivePart", "1.2.3.4.5", ""},
    {"Ipv6TwoGaps", "1::2::3", ""},
    {"Ipv6NineGroups", "1:2:3:4:5:6:7:8:9", ""},
    {"Garbage", "<script>", ""},
};

class AddressMask : public testing::TestWithParam<MaskCase> {};

TEST_P(AddressMask, KeepsTheNetworkPartOnly) {
  char out[64];
  // The text is taken by the returned length, so the test does not rely on a terminator in the
  // buffer.
  const std::size_t length = mask_address(GetParam().address, out, sizeof out);
  EXPECT_EQ(std::string(out, length), GetParam().masked);
  // A second pass over the masked text changes nothing.
  char again[64];
  // This matters because a later run meets records that are masked already, and they must not
  // drift further.
  EXPECT_EQ(std::string(again, mask_address(std::string(out, length), again, sizeof again)),
            GetParam().masked);
}

INSTANTIATE_TEST_SUITE_P(All, AddressMask, testing::ValuesIn(MASK_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Host, user and ident are filled in so that a test can see them blanked; time and browser are
// there to be seen surviving.
StoredRecord visit(char flag, const char* date, const char* address) {
  return {flag, {date, "08:05:03", "host.example.net", address, "alice", "ident", "Mozilla/4.0"}};
}

// Each test gets a folder of its own, so a .bak left by one cannot affect the next.
class Anonymise : public testing::Test {
 protected:
  void SetUp() override { folder_ = make_scratch_folder(); }
  void TearDown() override { remove_folder(folder_); }
  std::string path() const { return folder_ + "/quillant.DBF"; }
  std::string folder_;
};

TEST_F(Anonymise, MasksRecordsBeforeTheDayAndNothingElse) {
  const std::vector<StoredRecord> records = {
      visit(' ', "1997/03/02", "10.1.2.3"),     // before: masked
      visit('*', "1997/03/02", "2001:db8::7"),  // before, deleted: masked, flag kept
      visit(' ', "1997/03/03", "10.1.2.3"),     // on the day: kept
      visit(' ', "1997/03/04", "10.1.2.3"),     // after: kept
      visit(' ', "03/02/1997", "10.1.2.3"),     // wrong shape: kept, counted
      visit(' ', "1996/12/31", "not an address"),
  };
  // Record 5's date would sort before 1997/03/03 as plain text, since '0' is less than '1'; it
  // stays only if its shape is judged before its order.
  const std::string original = build_visitor_file(records);
  put_file_bytes(path(), original);
  EXPECT_EQ(run_anonymise(path(), {.before = "1997/03/03", .keep_backup = true}), EXIT_SOUND);
  const std::string after = file_bytes(path());
  EXPECT_EQ(file_bytes(path() + ".bak"), original);
  // Stops the test here on a mismatch, because the comparisons below cut both files at the same
  // offsets.
  ASSERT_EQ(after.size(), original.size());
  EXPECT_EQ(after.substr(0, VISITOR_DATA_START), original.substr(0, VISITOR_DATA_START));
  // Records are numbered from 1, so this is the first entry of the list above.
  const ShownRecord first = stored_record(after, 1).shown();
  EXPECT_EQ(
      (std::vector<std::string>{first.date, first.time, first.host, first.address, first.user,
                                first.ident, first.browser}),
      (std::vector<std::string>{"1997/03/02", "08:05:03", "", "10.1.2.0", "", "", "Mozilla/4.0"}));
  const StoredRecord second = stored_record(after, 2);
  EXPECT_EQ(second.flag, '*');
  EXPECT_EQ(second.shown().address, "2001:db8:0::");
  // Dated before the day, but with no address to mask: the field is blanked rather than left.
  EXPECT_EQ(stored_record(after, 6).shown().address, "");
  for (std::uint32_t kept : {3u, 4u, 5u}) {
    // Record 3, for example, starts two record lengths after the data start.
    const std::size_t at = VISITOR_DATA_START + (kept - 1) * VISITOR_RECORD_LENGTH;
    EXPECT_EQ(after.substr(at, VISITOR_RECORD_LENGTH), original.substr(at, VISITOR_RECORD_LENGTH))
        << "record " << kept;
  }
  EXPECT_EQ(after.substr(after.size() - 2), original.substr(original.size() - 2));
  // A second run finds nothing to do: no change, and the first backup does not stop it.
  EXPECT_EQ(run_anonymise(path(), {.before = "1997/03/03"}), EXIT_SOUND);
  EXPECT_EQ(file_bytes(path()), after);
}

// The backup holds every full address the run removed: it goes once the file checks
// sound, unless asked to stay, and stays while the file has a fault of its own.
struct BackupCase {
  const char* name;
  // Written after the last record; an empty one makes a file that does not check sound although
  // its records are whole.
  std::string_view end_marker;
  bool keep_backup;
  int status;
  bool backup_left;
};

constexpr BackupCase BACKUP_CASES[] = {
    {"SoundFileDropsIt", VISITOR_END_MARKER, false, EXIT_SOUND, false},
    {"KeepBackupKeepsIt", VISITOR_END_MARKER, true, EXIT_SOUND, true},
    {"UnsoundFileKeepsIt", "", false, EXIT_PROBLEMS, true},
};

// Anonymise is already a testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class AnonymiseBackup : public Anonymise, public testing::WithParamInterface<BackupCase> {};

TEST_P(AnonymiseBackup, GoesOnlyOnceTheFileChecksSound) {
  const BackupCase& run = GetParam();
  const std::string original = build_visitor_file(
      {visit(' ', "1997/03/02", "10.1.2.3"), visit(' ', "1997/03/04", "10.1.2.4")},
      {.end_marker = std::string(run.end_marker)});
  put_file_bytes(path(), original);
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_anonymise(path(), {.before = "1997/03/03", .keep_backup = run.keep_backup}),
            run.status);
  const std::string said = testing::internal::GetCapturedStderr();
  // Holds in every case, the unsound one included: EXIT_PROBLEMS here does not mean that the file
  // was left alone.
  EXPECT_EQ(stored_record(file_bytes(path()), 1).shown().address, "10.1.2.0");
  EXPECT_EQ(file_exists(path() + ".bak"), run.backup_left);
  if (run.backup_left) {
    EXPECT_EQ(file_bytes(path() + ".bak"), original);
  }
  if (run.status != EXIT_SOUND) {
    EXPECT_EQ(said, "quillant-admin: " + path() + ": does not check sound (see check); " +
                        path() + ".bak is kept, with the full addresses\n");
  } else {
    EXPECT_EQ(said, "");
  }
}

INSTANTIATE_TEST_SUITE_P(All, AnonymiseBackup, testing::ValuesIn(BACKUP_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The status is the same as for a file masked but unsound, so the unchanged bytes and the absent
// backup are what show that the run stopped before writing.
TEST_F(Anonymise, RefusesAnotherLayoutUntouched) {
  const std::string other =
      build_visitor_file({visit(' ', "1997/03/02", "10.1.2.3")}, {.record_length = 230});
  put_file_bytes(path(), other);
  EXPECT_EQ(run_anonymise(path(), {.before = "1997/03/03"}), EXIT_PROBLEMS);
  EXPECT_EQ(file_bytes(path()), other);
  EXPECT_FALSE(file_exists(path() + ".bak"));
}

}  // namespace
