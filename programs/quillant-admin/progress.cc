/*
 * Adds up the bytes read and redraws a bar only when the whole percent changes. The total and the
 * last percent shown outlive each call, so end_progress must reset them before another file is
 * read.
 */
#include "programs/quillant-admin/progress.h"

#include <cstdio>

#include "platform/platform.h"

namespace {

constexpr int BAR_WIDTH = 40;
int shown_percent = -1;  // -1: no bar on the terminal
std::uint64_t bytes_read = 0;

}  // namespace

void note_progress(std::uint64_t bytes, std::uint64_t total) {
  if (total < PROGRESS_MIN_BYTES) return;
  bytes_read += bytes;
  const int percent = static_cast<int>((bytes_read < total ? bytes_read : total) * 100 / total);
  if (percent == shown_percent) return;
  if (shown_percent < 0 && !platform->standard_error_is_terminal()) return;
  shown_percent = percent;
  char bar[BAR_WIDTH + 1];
  const int filled = percent * BAR_WIDTH / 100;
  for (int i = 0; i < BAR_WIDTH; ++i) bar[i] = i < filled ? '#' : '.';
  bar[BAR_WIDTH] = '\0';
  std::fprintf(stderr, "\r[%s] %3d%%", bar, percent);
  std::fflush(stderr);
}

void end_progress() {
  bytes_read = 0;
  if (shown_percent < 0) return;
  // Blanks the whole line: 40 cells plus two brackets, a space, three digits and '%'.
  std::fprintf(stderr, "\r%*s\r", BAR_WIDTH + 7, "");
  std::fflush(stderr);
  shown_percent = -1;
}
