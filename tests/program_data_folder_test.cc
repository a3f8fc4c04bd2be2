// QUILLANT_DATA: the visitor file and the error logs in the folder it names, in
// place of the programs' own; a setting that names no usable folder touches no file.
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/expected_pages.h"
#include "tests/support/program_runner.h"
#include "tests/support/storage_fixture.h"

namespace {

namespace fs = std::filesystem;

// Sorts the names because directory_iterator gives them in no set order, so a caller can compare
// the result with a literal list. Subfolders are listed by name but not entered, and a folder that
// does not exist throws, which fails the test.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Kept in the byte order names_in returns: '-' (0x2D) sorts before '.' (0x2E), so the pixel's
// program precedes quillant.exe. An extra file beside the programs breaks the comparison.
const std::vector<std::string> PROGRAMS_ONLY = {"dunmere.exe", "quillant-pixel.exe",
                                                "quillant.exe"};

class DataFolder : public testing::Test {
 protected:
  // The data folder is a sibling of the programs' folder, not a child, so nothing written to it
  // can show up in a listing of the programs.
  void SetUp() override {
    data_ = programs_.path() + "-data";
    fs::create_directory(data_);
  }
  // A spool, when one is made, lies next to the data folder and not inside it, so it needs a
  // removal of its own. remove_all accepts a path that does not exist, so tests that spool nothing
  // need no check.
  void TearDown() override {
    fs::remove_all(data_);
    fs::remove_all(data_ + ".spool");
  }

  std::string read_data(const std::string& name) const { return file_bytes(data_ + "/" + name); }

  ProgramFolder programs_;
  std::string data_;
};

TEST_F(DataFolder, VisitsPixelAndViewerShareTheNamedFolder) {
  const Environment data = {{"QUILLANT_DATA", data_}, {"HTTP_USER_AGENT", "front-visit"}};
  EXPECT_EQ(mask_clock(programs_.get(Program::FRONT, "", data).output), expected_main_menu(false));
  // The trailing slash names the same folder; the pixel's visit must still join the front
  // program's in one quillant.DBF.
  const Environment pixel = {{"QUILLANT_DATA", data_ + "/"}, {"HTTP_USER_AGENT", "pixel-view"}};
  EXPECT_EQ(programs_.get(Program::PIXEL, "", pixel).output, std::string(EXPECTED_PIXEL_HEADER) + std::string(EXPECTED_PIXEL_IMAGE));
  // The first visit's creation of the file is logged.
  EXPECT_EQ(names_in(data_), (std::vector<std::string>{"quillant.DBF", "quillant.ERR"}));
  EXPECT_EQ(names_in(programs_.path()), PROGRAMS_ONLY);
  const std::string visitors = read_data("quillant.DBF");
  EXPECT_NE(visitors.find("front-visit"), std::string::npos);
  EXPECT_NE(visitors.find("pixel-view"), std::string::npos);

  // The front program's visit came first, so record 2 is the pixel's. Finding its agent on the
  // page shows that the viewer reads the shared file too.
  const std::string page =
      programs_.post(Program::VIEWER, "FILEBASE=DUNMERE&FUNCTION=READGOTO&RECORD=2", data).output;
  EXPECT_NE(page.find("pixel-view"), std::string::npos) << page;
  EXPECT_EQ(names_in(programs_.path()), PROGRAMS_ONLY);
}

TEST_F(DataFolder, ErrorLogsGoToTheNamedFolder) {
  // A folder where the visitor file should be: every open of it fails and is logged.
  fs::create_directory(data_ + "/quillant.DBF");
  const Environment data = {{"QUILLANT_DATA", data_}};
  (void)programs_.get(Program::FRONT, "", data);
  (void)programs_.post(Program::VIEWER, "FILEBASE=DUNMERE&FUNCTION=READGOTO&RECORD=1", data);
  EXPECT_EQ(names_in(data_), (std::vector<std::string>{"dunmere.ERR", "quillant.DBF",
                                                      "quillant.ERR"}));
  // The logged message carries the full path of the file that could not be opened, so it shows the
  // named folder was tried.
  EXPECT_NE(read_data("quillant.ERR").find(data_ + "/quillant.DBF"), std::string::npos);
  EXPECT_EQ(names_in(programs_.path()), PROGRAMS_ONLY);
}

// Without QUILLANT_SPOOL the spool follows the visitor file: beside the data
// folder, never beside the programs, whose folder need not be writable.
TEST_F(DataFolder, VisitsThatMustWaitSpoolBesideTheDataFolder) {
  fs::create_directory(data_ + "/quillant.DBF");  // no visitor file can be had for now
  const Environment first = {{"QUILLANT_DATA", data_}, {"HTTP_USER_AGENT", "waited-front"}};
  (void)programs_.get(Program::FRONT, "", first);
  const Environment pixel = {{"QUILLANT_DATA", data_}, {"HTTP_USER_AGENT", "waited-pixel"}};
  (void)programs_.get(Program::PIXEL, "", pixel);
  ASSERT_TRUE(fs::is_directory(data_ + ".spool/quillant.waiting"));
  // One waiting entry for the front program's visit and one for the pixel's.
  EXPECT_EQ(names_in(data_ + ".spool/quillant.waiting").size(), 2u);
  EXPECT_FALSE(fs::exists(programs_.path() + ".spool"));
  EXPECT_EQ(names_in(programs_.path()), PROGRAMS_ONLY);

  // fs::remove takes a directory only while it is empty, so this also throws if a program left
  // something inside. With the name free again, the next visit can create the file and bring in
  // the two that waited.
  fs::remove(data_ + "/quillant.DBF");
  (void)programs_.get(Program::FRONT, "", {{"QUILLANT_DATA", data_}, {"HTTP_USER_AGENT", "later"}});
  const std::string visitors = read_data("quillant.DBF");
  for (const char* agent : {"waited-front", "waited-pixel", "later"}) {
    // An agent that is missing gives npos, and at + 1 then wraps to 0: the second search covers
    // the whole file, finds nothing, and just the first expectation fails. An agent that is
    // present must not occur again, which would mean its visit was stored twice.
    const std::size_t at = visitors.find(agent);
    EXPECT_NE(at, std::string::npos) << agent;
    EXPECT_EQ(visitors.find(agent, at + 1), std::string::npos) << agent << " twice";
  }
  EXPECT_FALSE(fs::exists(data_ + ".spool/quillant.waiting"));
}

// An empty value acts as if the variable were not set: the visitor file appears beside the
// programs and the data folder stays empty.
TEST_F(DataFolder, EmptySettingKeepsTheFilesBesideThePrograms) {
  (void)programs_.get(Program::FRONT, "", {{"QUILLANT_DATA", ""}});
  EXPECT_TRUE(programs_.exists("quillant.DBF"));
  EXPECT_TRUE(names_in(data_).empty());
}

TEST_F(DataFolder, UnusableSettingTouchesNoFileAnywhere) {
  // A relative name that does resolve from the programs' folder is refused all the same.
  fs::create_directory(programs_.file_path("data"));
  put_file_bytes(data_ + "/plain-file", "x");
  // Grows by 19 characters a step until it has at least 200. The folder is then really created, so
  // its length is the one thing that can be wrong with it.
  std::string overlong = data_;
  while (overlong.size() < 200) overlong += "/deeper-folder-name";
  fs::create_directories(overlong);
  struct Case {
    std::string setting;
    const char* problem;
  };
  const Case cases[] = {
      {"data", "is not an absolute path"},
      {"./data/", "is not an absolute path"},
      {data_ + "/missing", "does not exist"},
      {data_ + "/plain-file", "is not a folder"},
      {overlong, "is too long"},
  };
  // Taken after the setup above, so plain-file, the first of the deep folders and the programs'
  // own "data" folder count as already there.
  const std::vector<std::string> data_before = names_in(data_);
  const std::vector<std::string> programs_before = names_in(programs_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    const Environment setting = {{"QUILLANT_DATA", c.setting}};
    const ProgramResult front = programs_.get(Program::FRONT, "", setting);
    EXPECT_EQ(mask_clock(front.output),
              expected_error_page(front_identity(), "Data Folder Not Usable"));
    // The message quotes at most the first 200 characters of the setting, which matters for the
    // overlong one; shorter settings appear whole.
    EXPECT_NE(front.errors.find("quillant.exe: QUILLANT_DATA \"" + c.setting.substr(0, 200) +
                                "\" " + c.problem + "; no file was touched"),
              std::string::npos)
        << front.errors;
    EXPECT_EQ(mask_clock(programs_.post(Program::VIEWER, "FILEBASE=DUNMERE&MENU=LIST", setting)
                             .output),
              expected_error_page(viewer_identity(), "Data Folder Not Usable"));
    // The pixel has no page to show an error on, so its answer is the same as for a stored visit.
    EXPECT_EQ(programs_.get(Program::PIXEL, "", setting).output, std::string(EXPECTED_PIXEL_HEADER) + std::string(EXPECTED_PIXEL_IMAGE));
    EXPECT_EQ(names_in(data_), data_before);
    EXPECT_EQ(names_in(programs_.path()), programs_before);
    // names_in does not enter subfolders, so a file written through the relative setting would
    // escape the listing above; the same holds for the deep folder below.
    EXPECT_TRUE(names_in(programs_.file_path("data")).empty());
    EXPECT_TRUE(names_in(overlong).empty());
  }
}

}  // namespace
