// Where report and export write: standard output, a new file, or with
// --force a file put in place of the old one only once it is whole (written
// beside it, flushed, renamed), so a cron job's last good output stays until then.
// A device, FIFO or pipe that stands at the path (/dev/null, /dev/stdout) is
// written in place, with or without --force: nothing is ever renamed over it,
// nor over a link (the file it names is replaced).
#pragma once

#include <cstdio>
#include <string>

struct OutputFile {
  std::string path;     // empty: standard output
  std::string partial;   // with --force: the file written beside the one it replaces
  std::string replaced;  // with --force: path, or the file a link at path names
  std::FILE* stream = nullptr;
  bool in_place = false;  // path names a device, FIFO or pipe, written as it stands
};

// Opens the output; on failure reports why (one line) and returns false.
[[nodiscard]] bool open_output_file(const std::string& path, bool force, OutputFile* out);
// Flushes and closes it, and with --force renames it into place; false when any step failed.
[[nodiscard]] bool finish_output_file(OutputFile* out);
// Closes it and removes what was written, leaving what stood at path as it was.
void abandon_output_file(OutputFile* out);
