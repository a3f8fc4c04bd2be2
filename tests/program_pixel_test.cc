// The visit pixel as a web server runs it: the image it answers, the visit it
// stores beside the front program's, and what it leaves alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "profiles/profile.h"
#include "tests/support/expected_pages.h"
#include "tests/support/program_runner.h"
#include "tests/support/visitor_file.h"

namespace {

const std::string PIXEL_ANSWER = std::string(EXPECTED_PIXEL_HEADER) + std::string(EXPECTED_PIXEL_IMAGE);

struct PixelCase {
  const char* name;
  Environment environment;
  std::string body;
  bool stores_visit;
  bool sends_image;
};

const PixelCase PIXEL_CASES[] = {
    {"ImageRequest", {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", ""}}, "", true, true},
    // The front program would list its records here; the pixel runs no command.
    {"QueryNamingTheDatabase",
     {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "FILEBASE=QUILLANT&MENU=LIST"}},
     "",
     true,
     true},
    // A beacon: the body is neither read nor stored, nor a form of another type refused.
    {"PostLeavesItsBodyUnread",
     {{"REQUEST_METHOD", "POST"},
      {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
      {"CONTENT_LENGTH", "62"}},
     "FILEBASE=QUILLANT&FUNCTION=NEW&HOST=h&ADDRESS=a&USER=u&IDENT=i",
     true,
     true},
    {"PostOfAnotherType",
     {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", "text/plain"}, {"CONTENT_LENGTH", "5"}},
     "hello",
     true,
     true},
    // A link checker's HEAD counts nothing and gets the header alone.
    {"HeadCountsNothing", {{"REQUEST_METHOD", "HEAD"}}, "", false, false},
    {"OtherMethodCountsNothing", {{"REQUEST_METHOD", "OPTIONS"}}, "", false, true},
    {"NoMethodCountsNothing", {}, "", false, true},
};

class PixelAnswers : public testing::TestWithParam<PixelCase> {};

TEST_P(PixelAnswers, SendsItsHeaderAndImageAndCountsOnlyVisits) {
  const PixelCase& test = GetParam();
  ProgramFolder folder;
  Environment environment = test.environment;
  environment.push_back({"REMOTE_ADDR", "198.51.100.4"});
  const ProgramResult result = folder.run(Program::PIXEL, environment, test.body);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output,
            test.sends_image ? PIXEL_ANSWER : std::string(EXPECTED_PIXEL_HEADER));
  if (!test.stores_visit) {
    EXPECT_FALSE(folder.exists("quillant.DBF"));
    EXPECT_FALSE(folder.exists("quillant.ERR"));
    return;
  }
  const std::string file = folder.read("quillant.DBF");
  ASSERT_EQ(stored_count(file), 1u);
  EXPECT_EQ(stored_record(file, 1).shown().address, "198.51.100.4");
  EXPECT_EQ(stored_record(file, 1).shown().host, "");
}

INSTANTIATE_TEST_SUITE_P(All, PixelAnswers, testing::ValuesIn(PIXEL_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Stamped within the same second as a front-program visit made just before or
// just after it, so the pixel's stamp lies between theirs.
TEST(PixelVisit, StoresEveryFieldAsTheFrontProgramsVisit) {
  ProgramFolder folder;
  const Environment visitor = {
      {"REMOTE_HOST", "a-host-name-longer-than-the-forty-bytes-of-its-field.example"},
      {"REMOTE_ADDR", "2001:db8::17"},
      {"REMOTE_USER", "owner \"<&>\""},
      {"REMOTE_IDENT", "ident\xe9"},
      {"HTTP_USER_AGENT", "Mozilla/5.0 (X11; Linux x86_64; rv:127.0) Gecko/20100101 Firefox/127.0"},
      {"QUERY_STRING", ""},
      {"REQUEST_METHOD", "GET"}};
  ASSERT_EQ(folder.run(Program::FRONT, visitor).exit_status, 0);
  ASSERT_EQ(folder.run(Program::PIXEL, visitor).output, PIXEL_ANSWER);
  ASSERT_EQ(folder.run(Program::FRONT, visitor).exit_status, 0);

  const std::string file = folder.read("quillant.DBF");
  ASSERT_EQ(stored_count(file), 3u);
  const StoredRecord before = stored_record(file, 1), pixel = stored_record(file, 2),
                     after = stored_record(file, 3);
  EXPECT_EQ(pixel.flag, before.flag);
  for (std::size_t field = 2; field < VISITOR_FIELD_COUNT; ++field) {
    EXPECT_EQ(pixel.fields[field], before.fields[field]) << VISITOR_NAMES[field];
  }
  const auto stamp = [](const StoredRecord& record) { return record.fields[0] + record.fields[1]; };
  EXPECT_LE(stamp(before), stamp(pixel));
  EXPECT_LE(stamp(pixel), stamp(after));
  // The same build setting decides what both keep of a visitor.
  EXPECT_EQ(PIXEL_PROFILE.anonymises_addresses, FRONT_PROFILE.anonymises_addresses);
}

TEST(PixelVisit, UsesTheFrontProgramsFileAndErrorLog) {
  ProgramFolder folder;
  // The first visit to an empty folder makes the file and logs that it had to.
  ASSERT_EQ(folder.get(Program::PIXEL, "").output, PIXEL_ANSWER);
  std::set<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    entries.insert(entry.path().filename().string());
  }
  EXPECT_EQ(entries, (std::set<std::string>{"dunmere.exe", "quillant-pixel.exe", "quillant.DBF",
                                            "quillant.ERR", "quillant.exe"}));
  EXPECT_NE(folder.read("quillant.ERR").find("Can't Append File"), std::string::npos);

  // A visitor file spelled otherwise, as a restored backup may be, is the same file.
  folder.remove("quillant.ERR");
  std::filesystem::rename(folder.file_path("quillant.DBF"), folder.file_path("QUILLANT.dbf"));
  folder.get(Program::PIXEL, "");
  folder.get(Program::FRONT, "");
  EXPECT_FALSE(folder.exists("quillant.DBF"));
  EXPECT_EQ(stored_count(folder.read("QUILLANT.dbf")), 3u);
  EXPECT_FALSE(folder.exists("quillant.ERR"));
}

TEST(PixelVisit, AnswersTheImageWhenTheVisitCannotBeStored) {
  ProgramFolder folder;
  std::string damaged = build_visitor_file({});
  damaged[0] = '\x04';
  folder.write("quillant.DBF", damaged);
  EXPECT_EQ(folder.get(Program::PIXEL, "").output, PIXEL_ANSWER);
  EXPECT_EQ(folder.read("quillant.DBF"), damaged);
  EXPECT_NE(folder.read("quillant.ERR").find("InCorrect Database File"), std::string::npos);

  // A path too long for the programs' fields: no file is touched.
  const std::string deep = folder.file_path(std::string(130, 'd'));
  std::filesystem::create_directory(deep);
  std::filesystem::copy_file(folder.program_path(Program::PIXEL), deep + "/quillant-pixel.exe");
  const ProgramResult result =
      run_program(deep + "/quillant-pixel.exe", deep, {{"REQUEST_METHOD", "GET"}});
  EXPECT_EQ(result.output, PIXEL_ANSWER);
  EXPECT_FALSE(std::filesystem::exists(deep + "/quillant.DBF"));
  EXPECT_FALSE(std::filesystem::exists(deep + "/quillant.ERR"));
}

TEST(PixelVisit, PixelsAndFrontVisitsAtOnceLoseNothing) {
  ProgramFolder folder;
  constexpr int WORKERS = 6, VISITS_EACH = 20;
  std::vector<std::thread> threads;
  std::vector<std::string> failures[WORKERS];
  for (int t = 0; t < WORKERS; ++t) {
    threads.emplace_back([&, t] {
      const Program program = t % 2 == 0 ? Program::PIXEL : Program::FRONT;
      for (int j = 0; j < VISITS_EACH; ++j) {
        const std::string address = std::to_string(t) + "." + std::to_string(j);
        const ProgramResult result = folder.get(program, "", {{"REMOTE_ADDR", address}});
        if (result.exit_status != 0 || (program == Program::PIXEL && result.output != PIXEL_ANSWER)) {
          failures[t].push_back(address);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const auto& list : failures) EXPECT_TRUE(list.empty()) << list.front();

  const std::string file = folder.read("quillant.DBF");
  const std::uint32_t count = stored_count(file);
  ASSERT_EQ(count, static_cast<std::uint32_t>(WORKERS * VISITS_EACH));
  EXPECT_EQ(file.size(),
            VISITOR_DATA_START + VISITOR_RECORD_LENGTH * count + VISITOR_END_MARKER.size());
  std::set<std::string> addresses;
  for (std::uint32_t n = 1; n <= count; ++n) addresses.insert(stored_record(file, n).shown().address);
  EXPECT_EQ(addresses.size(), static_cast<std::size_t>(WORKERS * VISITS_EACH));
}

}  // namespace
