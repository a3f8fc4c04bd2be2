// What a request pays the storage engine, on a visitor file of 10 records and
// on one of 1,000,000: reading a record and appending a visit must cost the
// same on both. Each workload runs beside its floor, the bare platform calls
// the job cannot do without (one read; one write and flush of the record and
// end marker, then of the header).
#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "engine/request/lifecycle.h"
#include "engine/state/request_state.h"
#include "engine/storage/database.h"
#include "profiles/profile.h"
#include "profiles/schema.h"

namespace {

constexpr std::size_t DATA_START = 257;
constexpr std::size_t RECORD_LENGTH = 219;

std::filesystem::path bench_folder;
std::map<long, std::string> files_by_count;

void aim(const std::string& path) {
  reset_request();
  active_profile = &FRONT_PROFILE;
  setup_schema(VISITOR_SLOT);
  std::snprintf(database_slots[VISITOR_SLOT].path, PATH_SIZE, "%s", path.c_str());
  const std::string directory = bench_folder.string() + "/";
  set_log_location("", directory.c_str(), "storage_bench");
}

void fill_visit(std::uint32_t number) {
  DatabaseSlot& visitor = database_slots[VISITOR_SLOT];
  char host[48];
  std::snprintf(host, sizeof host, "host-%u.dialup.example.com", number);
  const char* values[] = {"2024/06/30",
                          "12:34:56",
                          host,
                          "192.0.2.17",
                          "",
                          "",
                          "Mozilla/5.0 (X11; Linux x86_64; rv:127.0) Gecko/20100101"};
  for (std::size_t i = 0; i < FIELD_COUNT; ++i) {
    fit_value(values[i], visitor.fields[i].value, visitor.fields[i].width);
  }
  visitor.deletion_flag = LIVE_FLAG;
}

// A visitor file of `count` records: formatted by the engine, the records
// written in large blocks, then the header count set.
const std::string& visitor_file(long count) {
  std::string& path = files_by_count[count];
  if (!path.empty()) return path;
  path = (bench_folder / ("visits-" + std::to_string(count) + ".DBF")).string();
  aim(path);
  if (open_database(VISITOR_SLOT) != FILE_OK) std::abort();
  close_file(VISITOR_SLOT);
  std::string record(RECORD_LENGTH, ' ');
  fill_visit(0);
  std::size_t at = 1;
  for (std::size_t i = 0; i < FIELD_COUNT; ++i) {
    const FieldSpec& field = database_slots[VISITOR_SLOT].fields[i];
    record.replace(at, field.width, field.value, field.width);
    at += field.width;
  }
  std::string block;
  for (int i = 0; i < 4096; ++i) block += record;
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(DATA_START);
  for (long written = 0; written < count;) {
    const long now = std::min<long>(4096, count - written);
    out.write(block.data(), static_cast<std::streamsize>(now * RECORD_LENGTH));
    written += now;
  }
  out.write("\x0D\x1A", 2);
  const unsigned char counted[4] = {
      static_cast<unsigned char>(count), static_cast<unsigned char>(count >> 8),
      static_cast<unsigned char>(count >> 16), static_cast<unsigned char>(count >> 24)};
  out.seekp(4);
  out.write(reinterpret_cast<const char*>(counted), 4);
  return path;
}

// Record numbers spread over the whole file, the same run each time.
struct RecordPicker {
  explicit RecordPicker(long count) : count_(static_cast<std::uint32_t>(count)) {}
  std::uint32_t next() { return static_cast<std::uint32_t>(engine_() % count_) + 1; }
  std::uint32_t count_;
  std::minstd_rand engine_{20240630};
};

// ---- Reading a record -------------------------------------------------------

void BM_ReadRecord(benchmark::State& state) {
  aim(visitor_file(state.range(0)));
  if (open_database(VISITOR_SLOT) != FILE_OK) state.SkipWithError(last_error_text);
  RecordPicker picker(state.range(0));
  for (auto _ : state) {
    if (read_record(VISITOR_SLOT, picker.next()) != FILE_OK) state.SkipWithError(last_error_text);
    benchmark::DoNotOptimize(database_slots[VISITOR_SLOT].fields[2].value[0]);
  }
  close_file(VISITOR_SLOT);
}
BENCHMARK(BM_ReadRecord)->Arg(10)->Arg(1000000);

// What one read request costs the engine: open and check, read, close.
void BM_OpenReadClose(benchmark::State& state) {
  aim(visitor_file(state.range(0)));
  RecordPicker picker(state.range(0));
  for (auto _ : state) {
    if (open_database(VISITOR_SLOT) != FILE_OK ||
        read_record(VISITOR_SLOT, picker.next()) != FILE_OK) {
      state.SkipWithError(last_error_text);
    }
    close_file(VISITOR_SLOT);
  }
}
BENCHMARK(BM_OpenReadClose)->Arg(10)->Arg(1000000);

void BM_FloorReadRecord(benchmark::State& state) {
  FileHandle handle = NO_FILE;
  if (NATIVE_PLATFORM.open_existing(visitor_file(state.range(0)).c_str(), OpenMode::RECORDS,
                                    nullptr, &handle) != FILE_OK) {
    state.SkipWithError("open");
  }
  RecordPicker picker(state.range(0));
  unsigned char record[RECORD_LENGTH];
  for (auto _ : state) {
    std::size_t got = 0;
    (void)NATIVE_PLATFORM.read_at(handle,
                                  DATA_START + std::uint64_t{picker.next() - 1} * RECORD_LENGTH,
                                  record, sizeof record, &got);
    benchmark::DoNotOptimize(record[20]);
  }
  (void)NATIVE_PLATFORM.close_file(handle);
}
BENCHMARK(BM_FloorReadRecord)->Arg(10)->Arg(1000000);

// ---- Appending a visit ------------------------------------------------------

// One visit as the front program stores it: open, append, close.
void BM_AppendVisit(benchmark::State& state) {
  aim(visitor_file(state.range(0)));
  std::uint32_t number = 0;
  for (auto _ : state) {
    fill_visit(++number);
    if (open_database(VISITOR_SLOT) != FILE_OK ||
        write_record(VISITOR_SLOT, true, database_slots[VISITOR_SLOT].layout.count + 1) !=
            FILE_OK) {
      state.SkipWithError(last_error_text);
    }
    close_file(VISITOR_SLOT);
  }
}
BENCHMARK(BM_AppendVisit)->Arg(10)->Arg(1000000)->UseRealTime();

void BM_FloorAppendVisit(benchmark::State& state) {
  const std::string& path = visitor_file(state.range(0));
  FileHandle handle = NO_FILE;
  if (NATIVE_PLATFORM.open_existing(path.c_str(), OpenMode::RECORDS, nullptr, &handle) != FILE_OK) {
    state.SkipWithError("open");
  }
  std::uint64_t end = 0;
  (void)NATIVE_PLATFORM.seek(handle, SeekOrigin::END, 0, 0, &end);
  // The file's own header and first record, so the file stays one the engine reads.
  unsigned char header[32], record[RECORD_LENGTH + 2];
  std::size_t got = 0;
  (void)NATIVE_PLATFORM.read_at(handle, 0, header, sizeof header, &got);
  (void)NATIVE_PLATFORM.read_at(handle, DATA_START, record, RECORD_LENGTH, &got);
  record[RECORD_LENGTH] = 0x0D;
  record[RECORD_LENGTH + 1] = 0x1A;
  for (auto _ : state) {
    (void)NATIVE_PLATFORM.write_at(handle, end - 2, record, sizeof record);
    (void)NATIVE_PLATFORM.flush_file(handle);
    (void)NATIVE_PLATFORM.write_at(handle, 0, header, sizeof header);
    (void)NATIVE_PLATFORM.flush_file(handle);
  }
  (void)NATIVE_PLATFORM.close_file(handle);
}
BENCHMARK(BM_FloorAppendVisit)->Arg(10)->Arg(1000000)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  bench_folder = std::filesystem::temp_directory_path() /
                 ("quillant-storage-bench-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(bench_folder);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(bench_folder);
  return 0;
}
