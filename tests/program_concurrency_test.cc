// Many requests at once, as a busy web server starts them: nothing may be lost.
#include <gtest/gtest.h>
#include <set>
#include <thread>

#include "tests/support/program_runner.h"
#include "tests/support/visitor_file.h"

namespace {

// Seeds twenty records through the front program, then lets four visitor threads, a reading thread
// and a toggling thread start program runs on one folder at the same time. Threads note failures
// in their own lists, which are checked after the join. The verdict comes from the file itself:
// its count, its size, the seeded records unchanged and one distinct address for each visit.
TEST(ConcurrentRequests, VisitsReadsSearchesAndTogglesLoseNothing) {
  ProgramFolder folder;
  constexpr int SEEDED = 20, VISITORS = 4, VISITS_EACH = 25;
  for (int i = 1; i <= SEEDED; ++i) {
    folder.post(Program::FRONT, "FILEBASE=QUILLANT&FUNCTION=NEW&HOST=seed" + std::to_string(i) +
                                    "&ADDRESS=a&USER=u&IDENT=i&BROWSER=b");
  }
  const std::string seeded = folder.read("quillant.DBF");

  std::vector<std::thread> threads;
  // One list per thread, six here, so the threads need no lock: each writes to its own slot and
  // the array never changes size.
  std::vector<std::string> failures[VISITORS + 2];
  for (int t = 0; t < VISITORS; ++t) {
    threads.emplace_back([&, t] {
      for (int j = 0; j < VISITS_EACH; ++j) {
        const std::string address = std::to_string(t) + "." + std::to_string(j);
        const ProgramResult result = folder.get(Program::FRONT, "", {{"REMOTE_ADDR", address}});
        if (result.exit_status != 0) failures[t].push_back("visit " + address);
      }
    });
  }
  threads.emplace_back([&] {  // the viewer reading and searching
    for (int j = 0; j < 20; ++j) {
      for (const std::string& body :
           {"FUNCTION=READGOTO&RECORD=" + std::to_string(j + 1), std::string("MENU=LIST"),
            std::string("FUNCTION=LOCATENEXT&FIELDNAME=HOST&FIELDNUM=2&HOST=seed1&LOCATEVALUE=0&"
                        "RECORD=1&DIRECTION=0")}) {
        const ProgramResult result = folder.post(Program::VIEWER, "FILEBASE=DUNMERE&" + body);
        if (result.exit_status != 0 || result.output.find("Error") != std::string::npos) {
          failures[VISITORS].push_back(body);
        }
      }
    }
  });
  threads.emplace_back([&] {  // the viewer deleting and undeleting each seeded record
    for (int record = 1; record <= SEEDED; ++record) {
      // The same request is sent twice and must mark, then unmark, so every seeded record ends
      // with the blank flag checked below.
      for (const char* expected : {"Page Record Marked Deleted", "Page Record Marked UnDeleted"}) {
        const ProgramResult result = folder.post(
            Program::VIEWER, "FILEBASE=DUNMERE&FUNCTION=DELETE&PAGE=" + std::to_string(record));
        if (result.output.find(expected) == std::string::npos) {
          failures[VISITORS + 1].push_back("toggle " + std::to_string(record));
        }
      }
    }
  });
  for (std::thread& thread : threads) thread.join();
  // The message is evaluated on failure alone, so front() is not called on an empty list.
  for (const auto& list : failures) EXPECT_TRUE(list.empty()) << list.front();

  const std::string file = folder.read("quillant.DBF");
  const std::uint32_t count = stored_count(file);
  // 20 + 4 * 25 = 120. A wrong count stops the test, as the record reads below rely on it.
  ASSERT_EQ(count, static_cast<std::uint32_t>(SEEDED + VISITORS * VISITS_EACH));
  EXPECT_EQ(file.size(),
            VISITOR_DATA_START + VISITOR_RECORD_LENGTH * count + VISITOR_END_MARKER.size());
  EXPECT_EQ(file.substr(file.size() - 2), VISITOR_END_MARKER);
  for (std::uint32_t n = 1; n <= SEEDED; ++n) {
    EXPECT_EQ(stored_record(file, n).fields, stored_record(seeded, n).fields) << n;
    EXPECT_EQ(stored_record(file, n).flag, ' ') << n;
  }
  // Addresses run from "0.0" to "3.24"; a visit overwritten by another would leave fewer than 100
  // distinct ones.
  std::set<std::string> addresses;
  for (std::uint32_t n = SEEDED + 1; n <= count; ++n) {
    addresses.insert(stored_record(file, n).shown().address);
  }
  EXPECT_EQ(addresses.size(), static_cast<std::size_t>(VISITORS * VISITS_EACH));
}

}  // namespace
