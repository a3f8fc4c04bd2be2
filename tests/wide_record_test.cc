// The wide visitor record through the whole programs: the file a visit makes
// under QUILLANT_RECORD=wide byte for byte, seed files left as they were
// whatever the setting, what fills PAGE, REFERRER and AGENT, the owner's edits,
// and the damaged-file rules on a wide file.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/storage_fixture.h"
#include "tests/support/visitor_file.h"

namespace {

// Matters only when a run creates the file; an existing file keeps its own layout.
const Environment WIDE = {{"QUILLANT_RECORD", "wide"}};

// Only the widths differ from the default shape, so record length, count and end marker follow
// from the records given.
const VisitorFileShape WIDE_SHAPE = {
    .widths = {std::begin(WIDE_VISITOR_WIDTHS), std::end(WIDE_VISITOR_WIDTHS)}};

std::string trimmed_field(const StoredRecord& record, std::size_t field) {
  std::string value = record.fields.at(field);
  // For an all-blank field the search returns npos, and npos + 1 wraps to 0, so the whole text is
  // erased.
  value.erase(value.find_last_not_of(' ') + 1);
  return value;
}

// Appends without replacing: a name given in both lists stays in twice, so callers pass lists that
// do not overlap.
Environment with(Environment environment, const Environment& more) {
  environment.insert(environment.end(), more.begin(), more.end());
  return environment;
}

// The records differ only in PAGE, which is enough for a byte comparison to notice a lost or
// swapped one. BROWSER and AGENT hold different texts, so a mix-up of the two shows as well.
std::vector<StoredRecord> three_wide_records() {
  std::vector<StoredRecord> records;
  for (const char* page : {"/one.html", "/two.html", "/three.html"}) {
    records.push_back({' ',
                       {"1997/03/03", "08:05:03", "", "192.0.2.1", "", "", "b", page,
                        "https://ref.example/from", "agent text"}});
  }
  return records;
}

// The expected file for the records the programs stored: their stamps and the
// header's last update taken from what was stored, everything else built apart.
std::string expected_with_stored_stamps(const std::string& stored,
                                        std::vector<StoredRecord> records,
                                        const VisitorFileShape& shape, bool wide) {
  for (std::size_t i = 0; i < records.size(); ++i) {
    const StoredRecord actual = stored_record_of(stored, static_cast<std::uint32_t>(i + 1),
                                                 wide ? WIDE_VISITOR_FIELD_COUNT
                                                      : VISITOR_FIELD_COUNT);
    // A record missing from the stored file keeps the stamps it was given; the caller's comparison
    // then fails on the file's contents.
    if (actual.fields.size() < 2) continue;
    records[i].fields[0] = actual.fields[0];
    records[i].fields[1] = actual.fields[1];
  }
  std::string expected = build_visitor_file(records, shape);
  // Bytes 1 to 3 are the last update's year, month and day. The programs run on the real clock,
  // while the builder writes 1997/03/03.
  if (stored.size() >= 4) expected.replace(1, 3, stored.substr(1, 3));
  return expected;
}

// Both programs get the same request but fill PAGE and REFERRER from different parts of it, so
// each runs in its own folder with its own expected record.
TEST(WideRecord, AVisitMakesTheWideFileByteForByte) {
  const std::string agent = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
                            "HeadlessChrome/126.0.0.0 Safari/537.36";
  for (const Program program : {Program::PIXEL, Program::FRONT}) {
    SCOPED_TRACE(program == Program::PIXEL ? "pixel" : "front program");
    ProgramFolder folder;
    const Environment visit = with(WIDE, {{"REQUEST_METHOD", "GET"},
                                          {"QUERY_STRING", ""},
                                          {"SCRIPT_NAME", "/quillant/quillant.exe"},
                                          {"REMOTE_ADDR", "198.51.100.4"},
                                          {"HTTP_USER_AGENT", agent},
                                          {"HTTP_REFERER", "https://site.example/about.html?x=1"}});
    ASSERT_EQ(folder.run(program, visit).exit_status, 0);
    const std::string file = folder.read("quillant.DBF");
    // One record: 353 + 753 + 2 = 1108 bytes.
    ASSERT_EQ(file.size(), WIDE_VISITOR_DATA_START + WIDE_VISITOR_RECORD_LENGTH + 2);
    // The header itself, apart from the builder: ten descriptors, 353 and 753.
    EXPECT_EQ(file[0], '\x03');
    EXPECT_EQ(stored_count(file), 1u);
    // Low byte first: 0x61 and 0x01 give 97 + 256 = 353; the record length below is 0xF1 and 0x02,
    // 241 + 512 = 753.
    EXPECT_EQ(byte_at(file, 8) | byte_at(file, 9) << 8, 353u);
    EXPECT_EQ(byte_at(file, 10) | byte_at(file, 11) << 8, 753u);
    for (std::size_t i = 0; i < WIDE_VISITOR_FIELD_COUNT; ++i) {
      const std::string descriptor = file.substr(32 + 32 * i, 32);
      // The name is padded with zero bytes to 11; c_str() ends the comparison at the first of
      // them.
      EXPECT_EQ(descriptor.substr(0, 11).c_str(), std::string(WIDE_VISITOR_NAMES[i])) << i;
      EXPECT_EQ(descriptor[11], 'C') << i;
      // Only the low byte of the width is read, which is enough because the widest field is 254.
      EXPECT_EQ(byte_at(descriptor, 16), WIDE_VISITOR_WIDTHS[i]) << i;
    }
    // The terminator is the header's last byte, just before the first record at 353.
    EXPECT_EQ(file[352], '\x0D');
    const bool pixel = program == Program::PIXEL;
    // The pixel is loaded by a page, so its referer names the page visited: the path goes to PAGE
    // and REFERRER stays blank. The front program is itself the page, so it stores its script name
    // and keeps the referer, less the query. DATE and TIME are left empty here and filled from the
    // stored file.
    const StoredRecord expected = {
        ' ',
        {"", "", "", "198.51.100.4", "", "", agent.substr(0, 40),
         pixel ? "/about.html" : "/quillant/quillant.exe",
         pixel ? "" : "https://site.example/about.html", agent}};
    EXPECT_EQ(file, expected_with_stored_stamps(file, {expected}, WIDE_SHAPE, true));
    EXPECT_EQ(file.substr(file.size() - 2), VISITOR_END_MARKER);
  }
}

// A file keeps the layout it was made with, whatever the setting says now.
TEST(WideRecord, EachFileKeepsItsOwnLayoutWhateverTheSetting) {
  // The request names a page in p but gives no referer, script name or request address, so only
  // the pixel has anything to put in PAGE.
  const Environment visit = {{"REQUEST_METHOD", "GET"},
                             {"QUERY_STRING", "p=%2Fpage.html"},
                             {"REMOTE_ADDR", "198.51.100.9"},
                             {"HTTP_USER_AGENT", "tester"}};
  // One record already in the file before the visit; it must come through with its bytes unchanged
  // apart from the stamps, which are copied from the stored file.
  const std::vector<StoredRecord> seed_kept = {
      {' ', {"1997/03/03", "08:05:03", "h.example", "192.0.2.1", "u", "i", "b"}}};
  const StoredRecord seed_visit = {' ', {"", "", "", "198.51.100.9", "", "", "tester"}};
  const StoredRecord wide_visit = {' ',
                                   {"", "", "", "198.51.100.9", "", "", "tester", "/page.html",
                                    "", "tester"}};
  struct LayoutCase {
    const char* name;
    bool file_wide;
    Environment setting;
  };
  // Each layout meets no setting and a setting that contradicts it. The layout must follow
  // file_wide alone.
  for (const LayoutCase& entry :
       {LayoutCase{"seed file, wide setting", false, WIDE},
        LayoutCase{"seed file, no setting", false, {}},
        LayoutCase{"seed file, another setting", false, {{"QUILLANT_RECORD", "seed"}}},
        LayoutCase{"wide file, no setting", true, {}},
        LayoutCase{"wide file, seed setting", true, {{"QUILLANT_RECORD", "seed"}}}}) {
    SCOPED_TRACE(entry.name);
    for (const Program program : {Program::PIXEL, Program::FRONT}) {
      ProgramFolder folder;
      std::vector<StoredRecord> records =
          entry.file_wide ? std::vector<StoredRecord>{three_wide_records()[0]} : seed_kept;
      const VisitorFileShape shape = entry.file_wide ? WIDE_SHAPE : VisitorFileShape{};
      folder.write("quillant.DBF", build_visitor_file(records, shape));
      ASSERT_EQ(folder.run(program, with(visit, entry.setting)).exit_status, 0);
      StoredRecord added = entry.file_wide ? wide_visit : seed_visit;
      // The front program does not read p, and with no script name or request address its PAGE
      // stays blank.
      if (entry.file_wide && program == Program::FRONT) added.fields[7] = "";
      records.push_back(added);
      const std::string file = folder.read("quillant.DBF");
      EXPECT_EQ(file, expected_with_stored_stamps(file, records, shape, entry.file_wide));
      // Meeting a layout other than the one set is no error, so nothing may be logged.
      EXPECT_FALSE(folder.exists("quillant.ERR"));
    }
  }
  // A new file without the setting is the seed's, byte for byte.
  for (const Environment& setting : {Environment{}, Environment{{"QUILLANT_RECORD", "Wide"}}}) {
    // The setting's value is matched exactly: "Wide" with a capital makes a seed file, just as no
    // setting does.
    ProgramFolder folder;
    ASSERT_EQ(folder.run(Program::PIXEL, with(visit, setting)).exit_status, 0);
    const std::string file = folder.read("quillant.DBF");
    // 257 + 219 + 2 = 478 bytes, against 1108 for a new wide file.
    ASSERT_EQ(file.size(), VISITOR_DATA_START + VISITOR_RECORD_LENGTH + 2);
    EXPECT_EQ(file, expected_with_stored_stamps(file, {seed_visit}, {}, false));
  }
}

// The program, the variables added to a plain GET, and the three texts that must be stored,
// without their trailing blanks.
struct FillCase {
  const char* name;
  Program program;
  Environment environment;
  std::string page, referrer, agent;
};
void PrintTo(const FillCase& entry, std::ostream* out) { *out << entry.name; }

// 12 + 300 = 312 characters, longer than AGENT's 254, so storing it has to cut.
const std::string LONG_AGENT = "Mozilla/5.0 " + std::string(300, 'x');

// For the pixel, p and r come percent-encoded and p wins over the referer:
// "%2Fshop%3Fitem%3D5%23reviews" decodes to "/shop?item=5#reviews" and is stored as "/shop". A
// referrer loses its user name, query and fragment but keeps its port, and an address without a
// path gets "/". The front program ignores p and r; it takes its script name, or else the path of
// the request address.
const FillCase FILL_CASES[] = {
    {"PixelToldPageAndReferrer",
     Program::PIXEL,
     {{"QUERY_STRING", "p=%2Fabout.html&r=https%3A%2F%2Fsearch.example%2Fresults%3Fq%3Dme"},
      {"HTTP_REFERER", "https://site.example/other.html"},
      {"HTTP_USER_AGENT", "agent/1"}},
     "/about.html",
     "https://search.example/results",
     "agent/1"},
    {"PixelPageFromItsReferer",
     Program::PIXEL,
     {{"QUERY_STRING", ""}, {"HTTP_REFERER", "https://site.example/blog/post.html?utm=1#top"}},
     "/blog/post.html",
     "",
     ""},
    {"PixelRefererOfAnOriginAlone",
     Program::PIXEL,
     {{"QUERY_STRING", ""}, {"HTTP_REFERER", "https://site.example"}},
     "/",
     "",
     ""},
    {"PixelToldPageLosesItsQueryAndFragment",
     Program::PIXEL,
     {{"QUERY_STRING", "p=%2Fshop%3Fitem%3D5%23reviews"}},
     "/shop",
     "",
     ""},
    {"PixelToldAWholeAddressKeepsItsPath",
     Program::PIXEL,
     {{"QUERY_STRING", "p=https%3A%2F%2Fsite.example%2Fa%2Fb.html%3Fc"}},
     "/a/b.html",
     "",
     ""},
    {"PixelReferrerLosesUserNameAndQuery",
     Program::PIXEL,
     {{"QUERY_STRING", "r=https%3A%2F%2Fme%3Asecret%40ref.example%3A8443%2Fpath%3Ftoken%3D1"}},
     "",
     "https://ref.example:8443/path",
     ""},
    {"PixelReferrerOfAnOriginAlone",
     Program::PIXEL,
     {{"QUERY_STRING", "p=%2F&r=https%3A%2F%2Fsearch.example"}},
     "/",
     "https://search.example/",
     ""},
    {"PixelNothingGiven", Program::PIXEL, {}, "", "", ""},
    {"PixelAgentCutAtItsWidth",
     Program::PIXEL,
     {{"QUERY_STRING", ""}, {"HTTP_USER_AGENT", LONG_AGENT}},
     "",
     "",
     LONG_AGENT.substr(0, 254)},
    {"FrontOwnPathAndReferer",
     Program::FRONT,
     {{"QUERY_STRING", "p=%2Fnot-this&r=https%3A%2F%2Fnot.example%2F"},
      {"SCRIPT_NAME", "/quillant/quillant.exe"},
      {"HTTP_REFERER", "https://ref.example/page.html?secret=1#part"},
      {"HTTP_USER_AGENT", LONG_AGENT}},
     "/quillant/quillant.exe",
     "https://ref.example/page.html",
     LONG_AGENT.substr(0, 254)},
    {"FrontRefererUserNameDropped",
     Program::FRONT,
     {{"QUERY_STRING", ""},
      {"SCRIPT_NAME", "/q/quillant.exe"},
      {"HTTP_REFERER", "http://user@ref.example/x"}},
     "/q/quillant.exe",
     "http://ref.example/x",
     ""},
    {"FrontPathFromTheRequestAddress",
     Program::FRONT,
     {{"QUERY_STRING", "MENU=LIST"}, {"REQUEST_URI", "/cgi/quillant.exe?MENU=LIST"}},
     "/cgi/quillant.exe",
     "",
     ""},
    {"FrontNothingGiven", Program::FRONT, {}, "", "", ""},
};

class WideFill : public testing::TestWithParam<FillCase> {};

// Each case makes a new wide file with a single visit, then reads the fields back by position: 7
// is PAGE, 8 REFERRER, 9 AGENT.
TEST_P(WideFill, StoresThePageReferrerAndAgentAsTold) {
  const FillCase& entry = GetParam();
  ProgramFolder folder;
  Environment environment = with(WIDE, {{"REQUEST_METHOD", "GET"}, {"REMOTE_ADDR", "192.0.2.8"}});
  // The case's own variables go after the common ones; no case repeats a common name.
  environment = with(environment, entry.environment);
  ASSERT_EQ(folder.run(entry.program, environment).exit_status, 0);
  const std::string file = folder.read("quillant.DBF");
  // Stops here if the visit was not stored, since the field checks below would then have no record
  // to read.
  ASSERT_EQ(stored_count(file), 1u);
  const StoredRecord stored = stored_wide_record(file, 1);
  ASSERT_EQ(stored.fields.size(), WIDE_VISITOR_FIELD_COUNT);
  EXPECT_EQ(trimmed_field(stored, 7), entry.page);
  EXPECT_EQ(trimmed_field(stored, 8), entry.referrer);
  EXPECT_EQ(trimmed_field(stored, 9), entry.agent);
  // BROWSER holds the first 40 characters of the same agent text. Cutting AGENT at 254 does not
  // touch them, so the expected value can be taken from entry.agent.
  EXPECT_EQ(trimmed_field(stored, 6), entry.agent.substr(0, 40)) << "BROWSER as for a seed file";
}

INSTANTIATE_TEST_SUITE_P(All, WideFill, testing::ValuesIn(FILL_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The owner edits the seven fields; what the visit stored in the three stays.
TEST(WideRecord, ModifyAndDeleteKeepPageReferrerAndAgent) {
  ProgramFolder folder;
  const std::vector<StoredRecord> records = three_wide_records();
  const std::string original = build_visitor_file(records, WIDE_SHAPE);
  // 353 + 753 = 1106, the offset of record 2's flag byte.
  const std::size_t at = WIDE_VISITOR_DATA_START + WIDE_VISITOR_RECORD_LENGTH;  // record 2
  folder.write("quillant.DBF", original);

  // The form sends only the five entry fields; the programs must carry PAGE, REFERRER and AGENT
  // over from the stored record.
  ASSERT_EQ(folder.post(Program::FRONT,
                        "FILEBASE=QUILLANT&FUNCTION=MODIFY&RECORD=2&HOST=edited.example"
                        "&ADDRESS=a&USER=u&IDENT=i&BROWSER=b",
                        WIDE)
                .exit_status,
            0);
  std::string after = folder.read("quillant.DBF");
  ASSERT_EQ(after.size(), original.size());
  // Starts at byte 4 because a write may restamp the last update in bytes 1 to 3. The range covers
  // the count, the rest of the header and record 1.
  EXPECT_EQ(after.substr(4, at - 4), original.substr(4, at - 4));
  // Record 3 and the end marker must stay as they were.
  EXPECT_EQ(after.substr(at + WIDE_VISITOR_RECORD_LENGTH), original.substr(at + WIDE_VISITOR_RECORD_LENGTH));
  StoredRecord edited = stored_wide_record(after, 2);
  ASSERT_EQ(edited.fields.size(), WIDE_VISITOR_FIELD_COUNT);
  EXPECT_EQ(edited.flag, ' ');
  EXPECT_EQ(trimmed_field(edited, 2), "edited.example");
  for (std::size_t field = 7; field < WIDE_VISITOR_FIELD_COUNT; ++field) {
    // Compared at full width with the blanks, so a change in the padding would fail too.
    EXPECT_EQ(edited.fields[field], stored_wide_record(original, 2).fields[field]) << field;
  }

  // The delete is measured against the file as edited, not against the original.
  const std::string modified = after;
  // PAGE in this form is the record's number, not the PAGE field. The request goes out without the
  // wide setting, so the layout has to come from the file.
  ASSERT_EQ(folder.post(Program::FRONT, "FILEBASE=QUILLANT&FUNCTION=DELETE&PAGE=2").exit_status, 0);
  after = folder.read("quillant.DBF");
  ASSERT_EQ(after.size(), modified.size());
  // Deleting only marks the record: the flag turns to '*' and the file keeps its length.
  EXPECT_EQ(after[at], '*');
  // The flag is one byte, so the other 752 bytes of the record must be unchanged.
  EXPECT_EQ(after.substr(at + 1, WIDE_VISITOR_RECORD_LENGTH - 1),
            modified.substr(at + 1, WIDE_VISITOR_RECORD_LENGTH - 1));
  EXPECT_EQ(after.substr(at + WIDE_VISITOR_RECORD_LENGTH), modified.substr(at + WIDE_VISITOR_RECORD_LENGTH));
  EXPECT_FALSE(folder.exists("quillant.ERR"));
}

// An entry the owner makes holds no visit: its three are blank.
TEST(WideRecord, ANewEntryLeavesTheThreeBlank) {
  ProgramFolder folder;
  folder.write("quillant.DBF", build_visitor_file(three_wide_records(), WIDE_SHAPE));
  // The request carries an agent, a script name and a referer, the very variables a visit would
  // store. Blank fields therefore show that NEW ignores them, not that there was nothing to store.
  ASSERT_EQ(folder.post(Program::FRONT,
                        "FILEBASE=QUILLANT&FUNCTION=NEW&HOST=new.example&ADDRESS=a&USER=u"
                        "&IDENT=i&BROWSER=b",
                        with(WIDE, {{"HTTP_USER_AGENT", "owner's browser"},
                                    {"SCRIPT_NAME", "/quillant/quillant.exe"},
                                    {"HTTP_REFERER", "https://site.example/x"}}))
                .exit_status,
            0);
  const std::string file = folder.read("quillant.DBF");
  // The three records of the built file plus the new one, which must be the last.
  ASSERT_EQ(stored_count(file), 4u);
  const StoredRecord added = stored_wide_record(file, 4);
  ASSERT_EQ(added.fields.size(), WIDE_VISITOR_FIELD_COUNT);
  EXPECT_EQ(trimmed_field(added, 2), "new.example");
  for (std::size_t field = 7; field < WIDE_VISITOR_FIELD_COUNT; ++field) {
    EXPECT_EQ(trimmed_field(added, field), "") << field;
  }
}

// A damaged wide file and what a visit must make of it. mends tells whether the visit also logs
// that it corrected the header's count.
struct DamageCase {
  const char* name;
  VisitorFileShape shape;
  std::uint32_t kept;  // the records a visit keeps in front of its own; -1u: refused
  bool mends;
};
void PrintTo(const DamageCase& entry, std::ostream* out) { *out << entry.name; }

// Lets a case name only its damage: a shape starts with the seed's seven widths, which are
// replaced here by the wide ten.
VisitorFileShape wide_shape(VisitorFileShape shape) {
  shape.widths = WIDE_SHAPE.widths;
  return shape;
}

// The largest 32-bit value, which no real number of kept records in these cases can equal.
constexpr std::uint32_t REFUSED = static_cast<std::uint32_t>(-1);

// The file's length decides, not the header's count: with 7 or 0 in the header, the three whole
// records still stand. A last record of 400 bytes leaves two whole ones, so the count of 3 is
// mended. With one byte of the end marker gone, the count of 3 is already right and nothing is
// logged.
const DamageCase DAMAGE_CASES[] = {
    // Cut where a seed header would end, inside the eighth to tenth descriptors, and
    // just before the terminator: no place for a record either way.
    {"CutAtTheSeedHeaderLength", wide_shape({.file_bytes = 257}), REFUSED, false},
    {"CutInsideTheNinthDescriptor", wide_shape({.file_bytes = 300}), REFUSED, false},
    {"CutBeforeTheTerminator", wide_shape({.file_bytes = 352}), REFUSED, false},
    {"CountAbove", wide_shape({.count = 7}), 3, true},
    {"CountZero", wide_shape({.count = 0}), 3, true},
    {"CutInsideTheLastRecord", wide_shape({.end_marker = "", .last_record_bytes = 400}), 2, true},
    // As long as a whole seed record: still a short wide one.
    {"LastRecordOfASeedLength", wide_shape({.end_marker = "", .last_record_bytes = 219}), 2, true},
    {"CutInsideTheEndMarker", wide_shape({.end_marker = "\x0D"}), 3, false},
};

class WideDamage : public testing::TestWithParam<DamageCase> {};

// Runs each damage four times, for both programs with and without the wide setting, always from a
// fresh copy, because the visit changes the file.
TEST_P(WideDamage, AVisitKeepsTheRulesOfASeedFile) {
  const DamageCase& entry = GetParam();
  const std::string original = build_visitor_file(three_wide_records(), entry.shape);
  for (const Environment& setting : {WIDE, Environment{}}) {
    for (const Program program : {Program::PIXEL, Program::FRONT}) {
      ProgramFolder folder;
      folder.write("quillant.DBF", original);
      const Environment visit = {{"REQUEST_METHOD", "GET"},
                                 {"QUERY_STRING", "p=%2Fnew.html"},
                                 {"REMOTE_ADDR", "198.51.100.7"},
                                 {"HTTP_USER_AGENT", "tester"}};
      // Even a refused visit ends with status 0; the refusal shows only in the log and in the
      // untouched file.
      ASSERT_EQ(folder.run(program, with(visit, setting)).exit_status, 0);
      const std::string after = folder.read("quillant.DBF");
      const std::vector<std::string> logged = logged_messages(folder.file_path("quillant.ERR"));
      if (entry.kept == REFUSED) {
        // Refused means not one byte changes, the last update included, and exactly one message is
        // logged.
        EXPECT_EQ(after, original);
        EXPECT_EQ(logged, std::vector<std::string>{"File Record Seek Error"});
        continue;
      }
      std::vector<StoredRecord> records = three_wide_records();
      // Drops the record that was cut short. With two kept, the visit becomes record 3 and takes
      // the place of the remains.
      records.resize(entry.kept);
      // Only the pixel reads p; the front program has no path of its own in this request, so its
      // PAGE is blank.
      records.push_back({' ',
                         {"", "", "", "198.51.100.7", "", "", "tester",
                          program == Program::PIXEL ? "/new.html" : "", "", "tester"}});
      // Built from WIDE_SHAPE, not from the damaged shape: after the visit the count, the record
      // lengths and the end marker must all be whole again.
      const std::string expected = expected_with_stored_stamps(after, records, WIDE_SHAPE, true);
      EXPECT_EQ(after, expected);
      // A mend logs this one message; a visit that found the count right logs nothing.
      EXPECT_EQ(logged, entry.mends ? std::vector<std::string>{"Record Count Mended"}
                                    : std::vector<std::string>{});
    }
  }
}

// The case name, not an index, ends each test's name, so a failure tells which damage it was.
INSTANTIATE_TEST_SUITE_P(All, WideDamage, testing::ValuesIn(DAMAGE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
