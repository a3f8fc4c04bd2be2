// The steps of a request that the routes of engine/request share.
#pragma once

// The program's own path and, split the same way, every slot's location and
// the error log's (named by the active profile or the program). False when a
// piece is too long for its field; then no file may be touched.
[[nodiscard]] bool locate_program(const char* argument0);

// A long-lived process has no exit to close what a failed request left open,
// nor to let go of the locks on it.
void close_left_files();
