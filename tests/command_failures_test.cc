// The commands when the visitor file fails them: which page each answers with,
// what its status line says, which entry form it offers, and that the file is
// closed afterwards. Faults come from the fault platform: a failing call, or
// every read of one record's bytes failing.
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

#include "engine/commands/commands.h"
#include "engine/form/cgi_input.h"
#include "engine/pages/output.h"
#include "engine/pages/pages.h"
#include "engine/request/lifecycle.h"
#include "engine/state/request_state.h"
#include "engine/storage/database.h"
#include "tests/support/expected_pages.h"
#include "tests/support/fault_platform.h"
#include "tests/support/storage_fixture.h"

namespace {

// Record numbers start at 1, as the commands' RECORD values do.
void plan_unreadable_visitor_record(std::uint32_t record) {
  plan_unreadable_record(VISITOR_DATA_START, VISITOR_RECORD_LENGTH, record);
}

// The order gives the record numbers the tests rely on: alpha is record 1, beta 2, gamma 3 and
// delta 4.
const std::vector<std::string> HOSTS = {"alpha", "beta", "gamma", "delta"};

class CommandFailures : public StorageTest {
 protected:
  // The log is emptied after the records are appended, so logged() gives only what the command
  // under test wrote. "Ready" marks a status that no command has changed: the failure table
  // expects it gone, and a successful locate expects it still there.
  void SetUp() override {
    StorageTest::SetUp();
    make_visitor_file();
    append_hosts(HOSTS);
    put_file_bytes(log_path(), "");
    clear_fault_plans();
    set_status_message("Ready");
  }

  void TearDown() override {
    release_form_input();
    StorageTest::TearDown();
  }

  // Releases the input of an earlier post before decoding the new one. A failed ASSERT here leaves
  // this function only, and the calling test goes on.
  static void post(std::string_view form) {
    release_form_input();
    ASSERT_EQ(decode_form_data(form.data(), form.size()), 0);
  }

  static bool page_shows(std::string_view text) {
    return output_buffer_contents().find(text) != std::string_view::npos;
  }

  std::vector<std::string> logged() const { return logged_messages(log_path()); }
  std::string stored() const { return file_bytes(visitor_path()); }
};

// ---- The failure tables of NEW, UPDATE, MODIFY, DELETE, READ and LOCATE ----

enum class Fault { OPEN, RECORD_WRITE, RECORD_READ };

struct FailureCase {
  const char* name;
  // The commands share this signature, so one test body can run them all. The result tells whether
  // the command answered with a page itself.
  bool (*command)(std::size_t slot);
  const char* form;
  Fault fault;
  bool handled;            // false: nothing written, the caller shows the error page
  const char* page_name;   // the page's title, when handled
  const char* form_lines;  // a part of the page that tells which form it is, when handled
  bool typed_values;       // an entry form holding the values the visitor sent
};

// FAILURE_CASES keeps pointers into these strings, so they must be defined above it, since globals
// in one file are initialised in order, and must not change afterwards.
const std::string NEW_FORM = expected_hidden("FUNCTION", "NEW");
const std::string MODIFY_FORM =
    expected_hidden("FUNCTION", "MODIFY") + expected_hidden("RECORD", "2");

// The form's record number is 2 wherever a record is named for a record fault, which matches the
// record the test makes unreadable.
const FailureCase FAILURE_CASES[] = {
    // A failed add offers the add again, with the typed values.
    {"NewOpenFails", new_record, "HOST=typed&ADDRESS=a&USER=u&IDENT=i&BROWSER=b", Fault::OPEN, true,
     "New", NEW_FORM.c_str(), true},
    {"NewAppendFails", new_record, "HOST=typed&ADDRESS=a&USER=u&IDENT=i&BROWSER=b",
     Fault::RECORD_WRITE, true, "New", NEW_FORM.c_str(), true},
    {"ModifyOpenFails", modify_record, "RECORD=2&HOST=typed&ADDRESS=a&USER=u&IDENT=i&BROWSER=b",
     Fault::OPEN, true, "Update", MODIFY_FORM.c_str(), true},
    {"ModifyRewriteFails", modify_record, "RECORD=2&HOST=typed&ADDRESS=a&USER=u&IDENT=i&BROWSER=b",
     Fault::RECORD_WRITE, true, "Update", MODIFY_FORM.c_str(), true},
    {"UpdateOpenFails", choose_update_record, "RECORD=2", Fault::OPEN, false, nullptr, nullptr,
     false},
    {"UpdateReadFails", choose_update_record, "RECORD=2", Fault::RECORD_READ, false, nullptr,
     nullptr, false},
    {"DeleteOpenFails", toggle_deleted, "PAGE=2", Fault::OPEN, false, nullptr, nullptr, false},
    {"DeleteReadFails", toggle_deleted, "PAGE=2", Fault::RECORD_READ, false, nullptr, nullptr,
     false},
    // The flag is already switched when the rewrite fails: the error page says why.
    {"DeleteRewriteFails", toggle_deleted, "PAGE=2", Fault::RECORD_WRITE, true, "Error", "", false},
    {"ReadOpenFails", read_goto, "RECORD=2", Fault::OPEN, false, nullptr, nullptr, false},
    {"ReadReadFails", read_goto, "RECORD=2", Fault::RECORD_READ, false, nullptr, nullptr, false},
    {"ListOpenFails", list_next, "RECORD=2", Fault::OPEN, false, nullptr, nullptr, false},
    {"LocateOpenFails", locate_next,
     "FIELDNUM=2&FIELDNAME=HOST&HOST=beta&LOCATEVALUE=0&RECORD=1&DIRECTION=0", Fault::OPEN, true,
     "Locate", "<CENTER> Enter Search Value & Select Field Button </CENTER>", false},
};

void PrintTo(const FailureCase& entry, std::ostream* out) { *out << entry.name; }

class CommandFailureTable : public CommandFailures,
                            public testing::WithParamInterface<FailureCase> {};

// One fault is planned for each row and must be the only one that fires. The row then decides
// between a full page and an empty buffer, while the log, the stored bytes and the closed slot are
// checked the same way for both.
TEST_P(CommandFailureTable, AnswersWithTheDesignedPageAndClosesTheFile) {
  const FailureCase& c = GetParam();
  post(c.form);
  const std::string before = stored();
  // Both a failed open and an unreadable record are read faults, so only the write case changes
  // this.
  FaultOp op = FaultOp::READ_AT;
  switch (c.fault) {
    case Fault::OPEN: plan_fault(FaultOp::READ_AT, 1); break;  // the header read of the open
    case Fault::RECORD_WRITE:
      op = FaultOp::WRITE_AT;
      plan_fault(FaultOp::WRITE_AT, 1);
      break;
    // The open must still succeed here, so the fault is tied to the bytes of record 2 and not to
    // the number of the call.
    case Fault::RECORD_READ: plan_unreadable_visitor_record(2); break;
  }
  const bool handled = c.command(VISITOR_SLOT);
  // Exactly one proves two things: the command reached the planned fault, and it did not try the
  // failed call again.
  EXPECT_EQ(faults_fired(op), 1u) << fault_op_name(op);
  EXPECT_EQ(faults_fired_total(), faults_fired(op));

  EXPECT_EQ(handled, c.handled);
  // Must stop the test, because back() on an empty vector is undefined.
  ASSERT_FALSE(logged().empty());
  // The visitor and the log are given the same message, and the next line rules out one left from
  // before the command.
  EXPECT_EQ(std::string(status_message), logged().back());
  EXPECT_NE(std::string(status_message), "Ready");
  if (c.handled) {
    EXPECT_TRUE(page_shows("<TITLE>The Quillant - " + std::string(c.page_name) + "</TITLE>"));
    EXPECT_TRUE(page_shows("<CENTER>" + std::string(status_message) + "</CENTER>"));
    EXPECT_TRUE(page_shows(c.form_lines)) << output_buffer_contents();
  } else {
    // Nothing may be in the buffer, since the caller still has to write the error page into it.
    EXPECT_TRUE(output_buffer_contents().empty());
  }
  if (c.typed_values) {
    EXPECT_TRUE(page_shows("NAME=\"HOST\" VALUE=\"typed"));
  }
  if (c.command == new_record) {
    EXPECT_FALSE(page_shows("NAME=\"RECORD\""));  // the add form, not the modify form
  }
  // A failed write must leave no trace, neither a longer file nor a header that counts a record
  // which was never stored.
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(header_count(stored()), HOSTS.size());
  EXPECT_EQ(database_slots[VISITOR_SLOT].handle, NO_FILE);
}

INSTANTIATE_TEST_SUITE_P(All, CommandFailureTable, testing::ValuesIn(FAILURE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// No fault is planned: the file holds four records and the form asks for the fifth. The command
// must refuse it, and not append it as a new record.
TEST_F(CommandFailures, ModifyBeyondTheCountWritesNothing) {
  post("RECORD=5&HOST=h&ADDRESS=a&USER=u&IDENT=i&BROWSER=b");
  const std::string before = stored();
  EXPECT_FALSE(modify_record(VISITOR_SLOT));
  EXPECT_STREQ(status_message, "Page Number Not Valid");
  EXPECT_TRUE(output_buffer_contents().empty());
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(database_slots[VISITOR_SLOT].handle, NO_FILE);
}

// The same failed open gives a page with the form when there is form input, as in the NewOpenFails
// row. Here the command returns false and leaves the buffer empty.
TEST_F(CommandFailures, WithoutFormInputAFailedOpenWritesNoPage) {
  no_form_input = true;
  plan_fault(FaultOp::READ_AT, 1);
  EXPECT_FALSE(new_record(VISITOR_SLOT));
  EXPECT_TRUE(output_buffer_contents().empty());
  EXPECT_EQ(std::string(status_message), logged().back());
  // With the fault gone, the second call succeeds but still adds no record, so the count stays at
  // four. The output is reset so that the next check sees this call alone.
  clear_fault_plans();
  reset_output();
  EXPECT_TRUE(new_record(VISITOR_SLOT));
  EXPECT_TRUE(output_buffer_contents().empty());
  EXPECT_EQ(header_count(stored()), HOSTS.size());
}

// ---- Scans over many records, with one record unreadable -------------------

const std::vector<std::string> ONE_READ_ERROR = {"File Record Read Error"};

// The window asks for records 1 to 9 of four, so the unreadable record 3 ends the page and not the
// window or the count. The window's first record is then 3, where the listing stopped. The page
// still says Ready because its status line was written before the failed read changed the message.
TEST_F(CommandFailures, ListPageEndsAtTheUnreadableRecordAndLogsItOnce) {
  ASSERT_TRUE(set_list_window(VISITOR_SLOT, 1, 9));
  plan_unreadable_visitor_record(3);
  write_list_page(VISITOR_SLOT);
  close_file(VISITOR_SLOT);
  EXPECT_EQ(list_window.first, 3u);
  EXPECT_TRUE(page_shows("VALUE=\" 2 \""));
  EXPECT_FALSE(page_shows("VALUE=\" 3 \""));
  EXPECT_TRUE(page_shows("<CENTER>Ready</CENTER>"));
  EXPECT_STREQ(status_message, "File Record Read Error");
  // Comparing the whole log proves that the error is logged once, where a search for the message
  // would miss a repeat.
  EXPECT_EQ(logged(), ONE_READ_ERROR);
}

struct LocateFaultCase {
  const char* name;
  std::uint32_t unreadable;
  const char* form;
  // Also the record number the page must show; the host expected with it is HOSTS[found - 1].
  std::uint32_t found;  // 0: the locate page with the read error
};

// DIRECTION 0 scans towards higher records and 1 towards lower ones. Looking for gamma from record
// 1 meets the unreadable record 2 before record 3, so the scan fails; looking for beta from record
// 3 backwards finds record 2 before it needs record 1.
const LocateFaultCase LOCATE_FAULT_CASES[] = {
    // Records the scan reaches before the unreadable one are examined.
    {"MatchBeforeItForwards", 3,
     "FIELDNUM=2&FIELDNAME=HOST&HOST=beta&LOCATEVALUE=0&RECORD=1&DIRECTION=0", 2},
    {"MatchBeforeItBackwards", 1,
     "FIELDNUM=2&FIELDNAME=HOST&HOST=beta&LOCATEVALUE=0&RECORD=3&DIRECTION=1", 2},
    {"MatchBeyondItForwards", 2,
     "FIELDNUM=2&FIELDNAME=HOST&HOST=gamma&LOCATEVALUE=0&RECORD=1&DIRECTION=0", 0},
    {"MatchBeyondItBackwards", 2,
     "FIELDNUM=2&FIELDNAME=HOST&HOST=alpha&LOCATEVALUE=0&RECORD=4&DIRECTION=1", 0},
};

void PrintTo(const LocateFaultCase& entry, std::ostream* out) { *out << entry.name; }

class LocateReadFaults : public CommandFailures,
                         public testing::WithParamInterface<LocateFaultCase> {};

TEST_P(LocateReadFaults, ScanStopsAtTheFirstUnreadableRecordItReaches) {
  const LocateFaultCase& c = GetParam();
  plan_unreadable_visitor_record(c.unreadable);
  post(c.form);
  ASSERT_TRUE(locate_next(VISITOR_SLOT));
  // This holds for the rows with a match too: a read touching record 3 fails even though the match
  // is record 2. That failure must not reach the visitor, so the status stays Ready.
  EXPECT_GT(faults_fired(FaultOp::READ_AT), 0u) << "the scan met the unreadable record";
  if (c.found != 0) {
    EXPECT_STREQ(status_message, "Ready");
    // The slot keeps its record number after the file is closed, so it can be read here.
    EXPECT_EQ(database_slots[VISITOR_SLOT].current_record, c.found);
    EXPECT_TRUE(page_shows("<B>Page #</B> " + std::to_string(c.found) + " <B> of </B> 4"));
    EXPECT_TRUE(page_shows("<B>Remote Host </B> " + HOSTS[c.found - 1] + " </TD>"));
  } else {
    EXPECT_STREQ(status_message, "File Record Read Error");
    // The failed scan offers the search form again and does not show the last record it could
    // read.
    EXPECT_TRUE(page_shows("<CENTER> Enter Search Value & Select Field Button </CENTER>"));
    ASSERT_FALSE(logged().empty());
    EXPECT_EQ(logged().back(), "File Record Read Error");
  }
  // Holds whether the scan found a match or stopped at a failed read.
  EXPECT_EQ(database_slots[VISITOR_SLOT].handle, NO_FILE);
}

INSTANTIATE_TEST_SUITE_P(All, LocateReadFaults, testing::ValuesIn(LOCATE_FAULT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
