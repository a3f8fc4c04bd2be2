// Visits arriving together at damaged or full files: every visit stored once,
// and the file (and any archive) sound to check afterwards.
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <vector>

#include "programs/quillant-admin/admin_commands.h"
#include "programs/quillant-admin/admin_file.h"
#include "tests/support/program_runner.h"
#include "tests/support/storage_fixture.h"
#include "tests/support/visitor_file.h"

namespace {

// Hosts run from seed1 upwards, so a record that was lost, swapped or overwritten shows up when
// its fields are compared.
std::vector<StoredRecord> seeded_records(int count) {
  std::vector<StoredRecord> records;
  for (int i = 1; i <= count; ++i) {
    records.push_back(
        {' ', {"1997/03/03", "08:05:03", "seed" + std::to_string(i), "192.0.2.1", "", "", "b"}});
  }
  return records;
}

// Each visitor visits with its own address; returns the addresses that failed.
std::vector<std::string> visit_together(const ProgramFolder& folder, int visitors, int each) {
  std::vector<std::thread> threads;
  // One list per thread, sized before the threads start, so each thread appends to its own list
  // and no lock is needed.
  std::vector<std::vector<std::string>> failed(static_cast<std::size_t>(visitors));
  for (int v = 0; v < visitors; ++v) {
    // The visitor number is captured by value because the loop goes on changing it; the rest may
    // be references, as the threads are joined before this function returns.
    threads.emplace_back([&, v] {
      for (int j = 0; j < each; ++j) {
        const std::string address = "10." + std::to_string(v) + "." + std::to_string(j) + ".1";
        if (folder.get(Program::FRONT, "", {{"REMOTE_ADDR", address}}).exit_status != 0) {
          failed[static_cast<std::size_t>(v)].push_back(address);
        }
      }
    });
  }
  // The lists may be read only after the joins.
  for (std::thread& thread : threads) thread.join();
  std::vector<std::string> all;
  for (const auto& list : failed) all.insert(all.end(), list.begin(), list.end());
  return all;
}

// Reads from record number first, counted from 1, to the last one. A multiset keeps duplicates, so
// a visit stored twice is not hidden.
std::multiset<std::string> addresses_from(const std::string& file, std::uint32_t first) {
  std::multiset<std::string> addresses;
  for (std::uint32_t n = first; n <= stored_count(file); ++n) {
    addresses.insert(stored_record(file, n).shown().address);
  }
  return addresses;
}

TEST(ConcurrentVisitsOnACutFile, EachIsStoredOnceAndTheFileChecksSound) {
  constexpr int SEEDED = 40, VISITORS = 16, EACH = 3;
  ProgramFolder folder;
  // Cut inside record 31 of 40: the count promises ten records that are gone.
  const std::string whole = build_visitor_file(seeded_records(SEEDED));
  folder.write("quillant.DBF",
               whole.substr(0, VISITOR_DATA_START + 30 * VISITOR_RECORD_LENGTH + 100));
  // A form entry is posted while the visits run, so both ways of adding a record compete for the
  // damaged file.
  std::thread entry([&] {
    EXPECT_EQ(folder
                  .post(Program::FRONT,
                        "FILEBASE=QUILLANT&FUNCTION=NEW&HOST=h&ADDRESS=new.entry"
                        "&USER=u&IDENT=i&BROWSER=b")
                  .exit_status,
              0);
  });
  EXPECT_EQ(visit_together(folder, VISITORS, EACH), std::vector<std::string>{});
  // The entry may still be running when the visits are done; the file is read only after it ends.
  entry.join();

  const std::string file = folder.read("quillant.DBF");
  // 30 whole records survive the cut, and 16 visitors with 3 visits each plus the form entry add
  // 49, which makes 79. The partial record 31 must not be counted.
  ASSERT_EQ(stored_count(file), static_cast<std::uint32_t>(30 + VISITORS * EACH + 1));
  for (std::uint32_t n = 1; n <= 30; ++n) {
    EXPECT_EQ(stored_record(file, n).fields, stored_record(whole, n).fields) << n;
  }
  std::multiset<std::string> expected = {"new.entry"};
  for (int v = 0; v < VISITORS; ++v) {
    for (int j = 0; j < EACH; ++j) {
      expected.insert("10." + std::to_string(v) + "." + std::to_string(j) + ".1");
    }
  }
  // New records start at 31, in the place of the cut one. Their order depends on the threads, so
  // the addresses are compared as a multiset.
  EXPECT_EQ(addresses_from(file, 31), expected);
  EXPECT_EQ(run_check(folder.file_path("quillant.DBF"), false), EXIT_SOUND);
  // Exactly one message: the first writer to mend the count must leave nothing for the others to
  // mend.
  EXPECT_EQ(logged_messages(folder.file_path("quillant.ERR")),
            std::vector<std::string>{"Record Count Mended"});
}

TEST(ConcurrentVisitsAtTheSizeLimit, OneRotationAndEveryVisitInTheNewFile) {
  constexpr std::uint32_t FULL_COUNT = 9805861;  // the last record below 2^31 bytes
  constexpr int WRITERS = 8;
  ProgramFolder folder;
  // The header claims FULL_COUNT records while only one is built, so the test needs no 2 GB string
  // in memory.
  std::string full = build_visitor_file(seeded_records(1), {.count = FULL_COUNT});
  // Drops the two bytes after the record, so that the extension below continues straight from the
  // record data.
  full.resize(full.size() - 2);
  folder.write("quillant.DBF", full);
  const std::string path = folder.file_path("quillant.DBF");
  // Extends the file to the size its count promises; the added bytes read as zeros.
  std::filesystem::resize_file(
      path, VISITOR_DATA_START + std::uint64_t{FULL_COUNT} * VISITOR_RECORD_LENGTH);
  EXPECT_EQ(visit_together(folder, WRITERS, 1), std::vector<std::string>{});

  std::vector<std::string> archives;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("quillant-", 0) == 0 && name.ends_with(".DBF")) archives.push_back(name);
  }
  // Eight writers meet the full file together, but only one may move it aside; a second archive
  // would mean that a new file had been rotated too.
  ASSERT_EQ(archives.size(), 1u);
  EXPECT_EQ(archives[0].size(), std::string("quillant-YYYYMMDD-HHMMSS.DBF").size());
  // An unchanged size shows that no visit was appended to the archive.
  EXPECT_EQ(std::filesystem::file_size(folder.file_path(archives[0])),
            VISITOR_DATA_START + std::uint64_t{FULL_COUNT} * VISITOR_RECORD_LENGTH);
  const std::string live = folder.read("quillant.DBF");
  EXPECT_EQ(stored_count(live), static_cast<std::uint32_t>(WRITERS));
  const std::multiset<std::string> addresses = addresses_from(live, 1);
  // Eight records with eight different addresses leave no room for a duplicate or a lost visit.
  EXPECT_EQ(std::set<std::string>(addresses.begin(), addresses.end()).size(),
            static_cast<std::size_t>(WRITERS))
      << "each visit once";
  EXPECT_EQ(run_check(path, false), EXIT_SOUND);
  // A visit that arrived while the new file was being made found no file, as the
  // first visit of an empty folder does, and says so; nothing else is logged.
  std::multiset<std::string> messages;
  for (const std::string& message : logged_messages(folder.file_path("quillant.ERR"))) {
    messages.insert(message);
  }
  EXPECT_EQ(messages.count("Visitor File Rotated"), 1u);
  // The two counts must add up to the whole log, so a message of another kind fails the test.
  EXPECT_EQ(messages.count("Visitor File Rotated") + messages.count("Can't Append File"),
            messages.size());
}

}  // namespace
