// A long-lived process has no exit to close what a request left open: a file
// whose close failed is closed after the request, so neither its descriptor
// nor its locks reach the next one.
#include <dirent.h>

#include <filesystem>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>

#include "engine/request/lifecycle.h"
#include "platform/platform.h"
#include "profiles/profile.h"
#include "tests/support/fault_platform.h"

namespace {

std::string page;
void capture_output(const void* bytes, std::size_t size) {
  page.append(static_cast<const char*>(bytes), size);
}

int open_descriptor_count() {
  int count = 0;
  DIR* listing = opendir("/proc/self/fd");
  while (const dirent* entry = readdir(listing)) count += entry->d_name[0] != '.';
  closedir(listing);
  return count;
}

void run_get(const Profile& profile, const std::string& program, const char* query) {
  setenv("REQUEST_METHOD", "GET", 1);
  setenv("QUERY_STRING", query, 1);
  std::string argument0 = program;
  char* argv[] = {argument0.data(), nullptr};
  page.clear();
  EXPECT_EQ(run_request(profile, 1, argv), 0);
}

TEST(LongLivedProcess, AFileWhoseCloseFailedIsClosedAfterTheRequest) {
  char pattern[] = "/tmp/quillant-left-XXXXXX";
  const std::string folder = mkdtemp(pattern);
  install_fault_platform();
  PlatformOps ops = FAULT_PLATFORM;
  ops.write_output = capture_output;
  platform = &ops;
  run_get(FRONT_PROFILE, folder + "/quillant.exe", "");  // makes the visitor file
  const int before = open_descriptor_count();
  for (const char* query : {"FILEBASE=DUNMERE&MENU=LIST", "FILEBASE=DUNMERE&MENU=READ"}) {
    SCOPED_TRACE(query);
    plan_fault(FaultOp::CLOSE_FILE, 1);
    run_get(VIEWER_PROFILE, folder + "/dunmere.exe", query);
    EXPECT_EQ(faults_fired(FaultOp::CLOSE_FILE), 1u);
    EXPECT_NE(page.find("DUNMERE"), std::string::npos);
    EXPECT_EQ(open_descriptor_count(), before);
    clear_fault_plans();
  }
  restore_native_platform();
  unsetenv("REQUEST_METHOD");
  unsetenv("QUERY_STRING");
  std::filesystem::remove_all(folder);
}

}  // namespace
