// drain FILE: adds every visit waiting in the spool to the visitor file at once,
// under its header lock, as a visit adds its share; the package's timer runs it.
#include <cstdio>
#include <string>

#include "engine/storage/database.h"
#include "engine/storage/spool.h"
#include "programs/quillant-admin/admin_commands.h"
#include "programs/quillant-admin/admin_file.h"

int run_drain(const std::string& path) {
  if (aim_slot_at_file(VISITOR_SLOT, path.c_str()) != FILE_OK) {
    report_failure(path, "the path is too long");
    return EXIT_UNUSABLE;
  }
  DrainTally tally;
  const int drained = drain_spool(VISITOR_SLOT, SpoolBound::ALL, &tally);
  std::printf("%u spooled records added, %u waiting\n", tally.added, tally.waiting);
  if (std::fflush(stdout) != 0) return EXIT_UNUSABLE;
  if (drained != FILE_OK) {
    report_failure(path, last_error_text[0] != '\0'
                             ? std::string("cannot be drained: ") + last_error_text
                             : std::string("some spooled records could not be added"));
    return EXIT_PROBLEMS;
  }
  return tally.waiting == 0 ? EXIT_SOUND : EXIT_PROBLEMS;
}

std::uint32_t spooled_record_count(const std::string& path) {
  std::uint32_t waiting = 0;
  auto count = [](void* context, const char*, std::uint32_t, const unsigned char*, std::size_t) {
    ++*static_cast<std::uint32_t*>(context);
    return false;
  };
  (void)list_spooled_records(path.c_str(), count, &waiting);
  return waiting;
}
