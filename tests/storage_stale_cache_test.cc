// A shared file system's client caches can answer under the header lock with an
// old copy of the file or an old size while other hosts' records stand after
// it. An append never cuts those records away nor writes over them: it stops
// with a read error (and the visit waits in the spool) or appends after them.
#include <gtest/gtest.h>
#include <algorithm>
#include <ostream>
#include <string>

#include "engine/storage/database.h"
#include "tests/support/storage_fixture.h"

namespace {

// The file as one host's client last saw it, and the open file it stands for.
std::string cached_copy;
FileHandle cached_handle = INVALID_FILE;
bool stale_reads = false;  // read_at answers from the copy (a stale page cache)
bool stale_size = false;   // a seek to the end answers the copy's size (a stale attribute cache)

int cached_read_at(FileHandle handle, std::uint64_t offset, void* bytes, std::size_t size,
                   std::size_t* got) {
  if (!stale_reads || handle != cached_handle) {
    return NATIVE_PLATFORM.read_at(handle, offset, bytes, size, got);
  }
  *got = offset >= cached_copy.size() ? 0 : std::min(size, cached_copy.size() - offset);
  cached_copy.copy(static_cast<char*>(bytes), *got, offset);
  return FILE_OK;
}

int cached_seek(FileHandle handle, SeekOrigin origin, std::uint64_t offset, std::uint64_t current,
                std::uint64_t* position) {
  if (!stale_size || handle != cached_handle || origin != SeekOrigin::END) {
    return NATIVE_PLATFORM.seek(handle, origin, offset, current, position);
  }
  *position = cached_copy.size() + offset;
  return FILE_OK;
}

PlatformOps caching_platform() {
  PlatformOps ops = NATIVE_PLATFORM;
  ops.read_at = cached_read_at;
  ops.seek = cached_seek;
  return ops;
}
const PlatformOps CACHING_PLATFORM = caching_platform();

struct StaleCase {
  const char* name;
  bool reads;
  bool size;
  int result;
  std::uint32_t records_after;
};
void PrintTo(const StaleCase& entry, std::ostream* out) { *out << entry.name; }

constexpr StaleCase STALE_CASES[] = {
    // quick-read: the header and records from a copy taken at lookup, the size fresh.
    {"StaleCopyFreshSize", true, false, FILE_FAILED, 3},
    // md-cache: the size from the cache, the header and records from the bricks.
    {"FreshCopyStaleSize", false, true, FILE_OK, 4},
};

class StaleCache : public StorageTest, public testing::WithParamInterface<StaleCase> {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    make_visitor_file();
    append_hosts({"one"});
    cached_copy = file_bytes(visitor_path());
    append_hosts({"two", "three"});  // another host's, unseen by this one
  }
  void TearDown() override {
    stale_reads = stale_size = false;
    cached_handle = INVALID_FILE;
    platform = &NATIVE_PLATFORM;
    StorageTest::TearDown();
  }
};

TEST_P(StaleCache, NeverCutsNorOverwritesAnotherHostsRecords) {
  const StaleCase& stale = GetParam();
  const std::string stored = file_bytes(visitor_path());
  platform = &CACHING_PLATFORM;
  stale_reads = stale.reads;
  stale_size = stale.size;
  ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK) << last_error_text;
  cached_handle = database_slots[VISITOR_SLOT].handle;
  set_entry_values(VISITOR_SLOT, "four");
  EXPECT_EQ(write_record(VISITOR_SLOT, true, database_slots[VISITOR_SLOT].layout.count + 1),
            stale.result)
      << last_error_text;
  if (stale.result == FILE_FAILED) {
    EXPECT_STREQ(last_error_text, "File Record Read Error");
  }
  close_file(VISITOR_SLOT);
  platform = &NATIVE_PLATFORM;

  const std::string after = file_bytes(visitor_path());
  EXPECT_EQ(header_count(after), stale.records_after);
  EXPECT_EQ(after.size(), VISITOR_DATA_START + stale.records_after * VISITOR_RECORD_LENGTH + 2);
  // Records one to three are where they were, byte for byte.
  const std::size_t three_records = VISITOR_DATA_START + 3 * VISITOR_RECORD_LENGTH;
  EXPECT_EQ(after.substr(VISITOR_DATA_START, three_records - VISITOR_DATA_START),
            stored.substr(VISITOR_DATA_START, three_records - VISITOR_DATA_START));
}

INSTANTIATE_TEST_SUITE_P(All, StaleCache, testing::ValuesIn(STALE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
