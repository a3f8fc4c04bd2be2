// Which failed visits wait in the spool: those whose record cannot be in the
// file (a busy lock, a write undone), never one whose record may have reached
// it (a write that could not be undone) nor one refused as damaged.
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "engine/commands/commands.h"
#include "engine/form/cgi_input.h"
#include "engine/state/request_state.h"
#include "engine/storage/database.h"
#include "tests/support/fault_platform.h"
#include "tests/support/storage_fixture.h"

namespace {

constexpr const char* LOCK_ERROR = "File Record Lock Error Has Occured";
constexpr const char* WRITE_ERROR = "File Record Write Error";
constexpr const char* INCORRECT = "InCorrect Database File";
constexpr const char* SPOOLED = "Visit Spooled";

enum class Fault { LOCK_BUSY, WRITE_UNDONE, WRITE_NOT_UNDONE, DAMAGED_FILE };

struct SpoolCase {
  const char* name;
  Fault fault;
  std::vector<std::string> logged;
  bool spooled;
};
void PrintTo(const SpoolCase& entry, std::ostream* out) { *out << entry.name; }

const SpoolCase SPOOL_CASES[] = {
    {"BusyLock", Fault::LOCK_BUSY, {LOCK_ERROR, SPOOLED}, true},
    {"WriteUndone", Fault::WRITE_UNDONE, {WRITE_ERROR, SPOOLED}, true},
    // Its bytes may stand in the file: spooled too, it could go in twice.
    {"WriteNotUndone", Fault::WRITE_NOT_UNDONE, {WRITE_ERROR}, false},
    {"DamagedFile", Fault::DAMAGED_FILE, {INCORRECT}, false},
};

class VisitSpooling : public StorageTest, public testing::WithParamInterface<SpoolCase> {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    make_visitor_file();
    append_hosts({"kept"});
    std::filesystem::remove(log_path());
    setenv("QUILLANT_SPOOL", (folder_ + "/spool").c_str(), 1);
    aim_visitor_slot(folder_);
    no_form_input = false;
    cgi_request.REMOTE_ADDR = "192.0.2.5";
    cgi_request.HTTP_USER_AGENT = "spool-test";
  }
  void TearDown() override {
    unsetenv("QUILLANT_SPOOL");
    StorageTest::TearDown();
  }
  std::size_t waiting() const {
    const std::string folder = folder_ + "/spool/quillant.waiting";
    return std::filesystem::exists(folder) ? folder_entries(folder).size() : 0;
  }
};

TEST_P(VisitSpooling, SpoolsOnlyWhatCannotBeInTheFile) {
  const SpoolCase& entry = GetParam();
  std::string before = file_bytes(visitor_path());
  switch (entry.fault) {
    case Fault::LOCK_BUSY:
      use_virtual_time();
      plan_lock_busy(1, FaultRepeat::FROM_THEN_ON);
      break;
    case Fault::WRITE_UNDONE: plan_fault(FaultOp::WRITE_AT, 1); break;
    case Fault::WRITE_NOT_UNDONE:
      plan_short_write(1, VISITOR_RECORD_LENGTH);  // the record's bytes reach the file
      plan_fault(FaultOp::TRUNCATE_FILE, 1);
      break;
    case Fault::DAMAGED_FILE:
      before[0] = 0;
      put_file_bytes(visitor_path(), before);
      break;
  }
  EXPECT_FALSE(log_visit(VISITOR_SLOT));
  clear_fault_plans();
  EXPECT_EQ(logged_messages(log_path()), entry.logged);
  EXPECT_EQ(waiting(), entry.spooled ? 1u : 0u);
  if (entry.fault != Fault::WRITE_NOT_UNDONE) {
    EXPECT_EQ(file_bytes(visitor_path()), before);
  }
}

INSTANTIATE_TEST_SUITE_P(All, VisitSpooling, testing::ValuesIn(SPOOL_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
