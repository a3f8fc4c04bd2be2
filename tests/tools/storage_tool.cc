// Drives the storage engine from scripts, one request per run (or, for
// append-many, many appends in one process, each as a request does them):
//   storage_tool append FILE HOST ADDRESS USER IDENT BROWSER
//   storage_tool append-many FILE TAG COUNT       (COUNT 0: until killed)
//   storage_tool modify FILE N HOST ADDRESS USER IDENT BROWSER
//   storage_tool toggle FILE N
//   storage_tool dump FILE    count, then per record: flag TAB the seven values
// The error log lands beside FILE as storage_tool.ERR. Exit status 0 on success,
// 1 with the storage message on standard error otherwise.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/request/lifecycle.h"
#include "engine/clock/stamps.h"
#include "engine/state/request_state.h"
#include "engine/storage/database.h"
#include "profiles/profile.h"
#include "profiles/schema.h"

namespace {

DatabaseSlot& visitor() { return database_slots[VISITOR_SLOT]; }

void aim(const char* path) {
  reset_request();
  active_profile = &FRONT_PROFILE;
  setup_schema(VISITOR_SLOT);
  std::snprintf(visitor().path, PATH_SIZE, "%s", path);
  char directory[PATH_SIZE] = "";
  if (const char* slash = std::strrchr(path, '/')) {
    std::snprintf(directory, PATH_SIZE, "%.*s", static_cast<int>(slash - path + 1), path);
  }
  set_log_location("", directory, "storage_tool");
}

int fail() {
  std::fprintf(stderr, "%s\n", last_error_text);
  return 1;
}

// The five entry values through fit_value, the stamps from the clock, as a visit fills them.
void fill(char** values) {
  for (std::size_t i = 0; i < 5; ++i) {
    FieldSpec& field = visitor().fields[FIRST_ENTRY_FIELD + i];
    fit_value(values[i], field.value, field.width);
  }
  make_stamps(visitor().fields[DATE_FIELD].value, visitor().fields[TIME_FIELD].value);
  visitor().deletion_flag = LIVE_FLAG;
}

int append(char** values) {
  if (open_database(VISITOR_SLOT) != FILE_OK) return fail();
  fill(values);
  const int result = write_record(VISITOR_SLOT, true, visitor().layout.count + 1);
  close_file(VISITOR_SLOT);
  return result == FILE_OK ? 0 : fail();
}

int append_many(const char* tag, long count) {
  char host[64];
  char empty[] = "";
  char* values[5] = {host, empty, empty, empty, empty};
  for (long i = 0; count == 0 || i < count; ++i) {
    std::snprintf(host, sizeof host, "%s-%ld", tag, i);
    if (append(values) != 0) return 1;
  }
  return 0;
}

int modify(std::uint32_t record, char** values) {
  if (open_database(VISITOR_SLOT) != FILE_OK) return fail();
  fill(values);
  const int result = record >= 1 && record <= visitor().layout.count
                         ? write_record(VISITOR_SLOT, false, record)
                         : FILE_FAILED;
  close_file(VISITOR_SLOT);
  return result == FILE_OK ? 0 : fail();
}

int toggle(std::uint32_t record) {
  if (open_database(VISITOR_SLOT) != FILE_OK) return fail();
  int result = read_record(VISITOR_SLOT, record);
  if (result == FILE_OK) {
    visitor().deletion_flag = visitor().deletion_flag == DELETED_FLAG ? LIVE_FLAG : DELETED_FLAG;
    result = write_record(VISITOR_SLOT, false, record);
  }
  close_file(VISITOR_SLOT);
  return result == FILE_OK ? 0 : fail();
}

int dump() {
  if (open_database(VISITOR_SLOT) != FILE_OK) return fail();
  std::printf("%u\n", visitor().layout.count);
  for (std::uint32_t record = 1; record <= visitor().layout.count; ++record) {
    if (read_record(VISITOR_SLOT, record) != FILE_OK) {
      close_file(VISITOR_SLOT);
      return fail();
    }
    std::putchar(static_cast<char>(visitor().deletion_flag));
    for (std::size_t i = 0; i < visitor().field_count; ++i) {
      std::printf("\t%s", visitor().fields[i].value);
    }
    std::putchar('\n');
  }
  close_file(VISITOR_SLOT);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: storage_tool append|append-many|modify|toggle|dump FILE ...\n");
    return 2;
  }
  const char* command = argv[1];
  aim(argv[2]);
  if (std::strcmp(command, "append") == 0 && argc == 8) return append(argv + 3);
  if (std::strcmp(command, "append-many") == 0 && argc == 5) {
    return append_many(argv[3], std::atol(argv[4]));
  }
  if (std::strcmp(command, "modify") == 0 && argc == 9) {
    return modify(static_cast<std::uint32_t>(std::atol(argv[3])), argv + 4);
  }
  if (std::strcmp(command, "toggle") == 0 && argc == 4) {
    return toggle(static_cast<std::uint32_t>(std::atol(argv[3])));
  }
  if (std::strcmp(command, "dump") == 0 && argc == 3) return dump();
  std::fprintf(stderr, "storage_tool: unknown command or wrong arguments\n");
  return 2;
}
