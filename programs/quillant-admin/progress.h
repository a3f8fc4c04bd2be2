// A progress bar on standard error while the tool reads a large file, shown
// only when standard error is a terminal: pipes, logs and cron mail stay clean.
#pragma once

#include <cstdint>

// Files below this size are read in well under a second: no bar.
constexpr std::uint64_t PROGRESS_MIN_BYTES = 16ull << 20;

// Another `bytes` of a file of `total` bytes have been read; the bar shows
// the share read so far (a pass over the tail first counts too, so it fills
// a little early rather than never).
void note_progress(std::uint64_t bytes, std::uint64_t total);
// Takes the bar off the terminal, so the command's own output starts clean.
void end_progress();
