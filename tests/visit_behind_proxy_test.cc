// Behind the trusted reverse proxy a visit is stored with the address the proxy added last to
// X-Forwarded-For, when that entry is a whole IPv4 or IPv6 address; with anything else, or on a
// connection the server did not mark as the proxy's, the connection's own address is stored.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/scratch_request.h"
#include "profiles/profile.h"
#include "tests/support/visitor_file.h"

namespace {

// Also the connection's REMOTE_ADDR in each case, so finding it stored means the header was not
// used.
constexpr const char* PROXY = "127.0.0.2";

// One header value, whether the connection is marked as the proxy's, and the address the record
// must then hold.
struct ForwardedCase {
  const char* name;
  bool from_proxy;
  const char* header;
  const char* stored_address;
};
void PrintTo(const ForwardedCase& entry, std::ostream* out) { *out << entry.name; }

constexpr ForwardedCase FORWARDED_CASES[] = {
    {"OneEntry", true, "198.51.100.7", "198.51.100.7"},
    {"TheLastEntryNotTheFirst", true, "203.0.113.66, 198.51.100.7", "198.51.100.7"},
    {"TheProxyNamingItselfLast", true, "8.8.8.8, 127.0.0.2", "127.0.0.2"},
    {"BlanksAroundTheEntry", true, "203.0.113.66 ,\t198.51.100.7 \t", "198.51.100.7"},
    {"IPv6", true, "2001:db8::1", "2001:db8::1"},
    {"IPv6Full", true, "2001:0db8:0000:0000:0000:ff00:0042:8329", "2001:0db8:0000:0000:0000:ff00:0042:8329"},
    {"IPv6WithDottedQuad", true, "::ffff:198.51.100.7", "::ffff:198.51.100.7"},
    {"IPv6Unspecified", true, "::", "::"},
    {"WithPort", true, "1.2.3.4:80", PROXY},
    {"IPv6InBrackets", true, "[2001:db8::1]", PROXY},
    {"IPv6InBracketsWithPort", true, "[2001:db8::1]:443", PROXY},
    {"IPv6WithZone", true, "fe80::1%eth0", PROXY},
    {"IPv6TwoGaps", true, "2001::db8::1", PROXY},
    {"IPv6NineGroups", true, "1:2:3:4:5:6:7:8:9", PROXY},
    {"IPv6SevenGroupsNoGap", true, "1:2:3:4:5:6:7", PROXY},
    {"IPv6FiveDigitGroup", true, "2001:db8::12345", PROXY},
    {"IPv6LoneColonAtEnd", true, "2001:db8::1:", PROXY},
    {"LeadingZero", true, "01.2.3.4", PROXY},
    {"NumberAbove255", true, "1.2.3.256", PROXY},
    {"ThreeNumbers", true, "1.2.3", PROXY},
    {"AName", true, "localhost", PROXY},
    {"Unknown", true, "unknown", PROXY},
    {"EmptyLastEntry", true, "198.51.100.7,", PROXY},
    {"TwoInOneEntry", true, "198.51.100.7 198.51.100.8", PROXY},
    {"Empty", true, "", PROXY},
    {"NotFromTheProxy", false, "198.51.100.7", PROXY},
};

class VisitBehindProxy : public testing::TestWithParam<ForwardedCase> {};

// Runs one visit through the front profile in an emptied folder, so that record 1 can only be this
// visit's.
TEST_P(VisitBehindProxy, StoresTheAddressTheProxyAdded) {
  const ForwardedCase& visit = GetParam();
  clear_scratch_folder();
  ScratchRequest request = {false,
                            {{"REQUEST_METHOD", "GET"},
                             {"REMOTE_ADDR", PROXY},
                             {"HTTP_X_FORWARDED_FOR", visit.header},
                             {"HTTP_USER_AGENT", "Agent/1.0"}},
                            "",
                            0,
                            &FRONT_PROFILE};
  // This variable is the mark of a proxy connection. NotFromTheProxy leaves it out and sends an
  // otherwise good header, which must be ignored.
  if (visit.from_proxy) request.environment.push_back({"QUILLANT_FROM_TRUSTED_PROXY", "1"});
  (void)run_scratch_request(request);
  // If no record was stored, shown() gives an empty address and the comparison fails without
  // reading out of range.
  EXPECT_EQ(stored_record(read_scratch_file("quillant.DBF"), 1).shown().address, visit.stored_address);
  clear_scratch_folder();
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(All, VisitBehindProxy, testing::ValuesIn(FORWARDED_CASES),
                         [](const testing::TestParamInfo<ForwardedCase>& info) { return info.param.name; });

}  // namespace
