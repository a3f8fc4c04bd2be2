// The front program built to keep only the network part of visitors'
// addresses stores each visit so from the start; the default build stores the
// address whole, with host, user and ident.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/scratch_request.h"
#include "profiles/profile.h"
#include "tests/support/visitor_file.h"

namespace {

// Each row pairs a visitor address and a setting of the anonymising switch with the address and
// host that should reach the disk. The test copies the front program's profile, sets the switch in
// the copy, runs one GET request with it and reads record 1 back from the visitor file. The
// scratch folder has to be emptied first, or record 1 would be a visit left by an earlier run.
struct AnonymisingCase {
  const char* name;
  bool anonymises;
  const char* address;
  const char* stored_address;
  const char* stored_host;
};
void PrintTo(const AnonymisingCase& entry, std::ostream* out) { *out << entry.name; }

constexpr AnonymisingCase ANONYMISING_CASES[] = {
    {"DefaultKeepsIPv4", false, "198.51.100.77", "198.51.100.77", "client.example"},
    {"DefaultKeepsIPv6", false, "2001:db8:85a3::8a2e:370:7334", "2001:db8:85a3::8a2e:370:7334",
     "client.example"},
    {"MasksIPv4", true, "198.51.100.77", "198.51.100.0", ""},
    {"MasksIPv6", true, "2001:db8:85a3::8a2e:370:7334", "2001:db8:85a3::", ""},
    {"BlanksWhatIsNoAddress", true, "not-an-address", "", ""},
};

class VisitAnonymising : public testing::TestWithParam<AnonymisingCase> {};

TEST_P(VisitAnonymising, StoresTheVisitAsTheBuildSays) {
  const AnonymisingCase& visit = GetParam();
  Profile profile = FRONT_PROFILE;
  // The switch is overwritten on the next line, so this is the one check that the profile comes
  // with it off.
  ASSERT_FALSE(profile.anonymises_addresses) << "the default build keeps addresses whole";
  profile.anonymises_addresses = visit.anonymises;
  clear_scratch_folder();
  ScratchRequest request = {false,
                            {{"REQUEST_METHOD", "GET"},
                             {"REMOTE_HOST", "client.example"},
                             {"REMOTE_ADDR", visit.address},
                             {"REMOTE_USER", "someone"},
                             {"REMOTE_IDENT", "ident"},
                             {"HTTP_USER_AGENT", "Agent/1.0"}},
                            "",
                            0,
                            &profile};
  (void)run_scratch_request(request);
  const ShownRecord stored = stored_record(read_scratch_file("quillant.DBF"), 1).shown();
  EXPECT_EQ(stored.address, visit.stored_address);
  EXPECT_EQ(stored.host, visit.stored_host);
  EXPECT_EQ(stored.user, visit.anonymises ? "" : "someone");
  EXPECT_EQ(stored.ident, visit.anonymises ? "" : "ident");
  EXPECT_EQ(stored.browser, "Agent/1.0");
  clear_scratch_folder();
}

INSTANTIATE_TEST_SUITE_P(All, VisitAnonymising, testing::ValuesIn(ANONYMISING_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
