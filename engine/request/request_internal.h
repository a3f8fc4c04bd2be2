// The steps of a request that the routes of engine/request share.
#pragma once

// The program's own path and, split the same way, every slot's location and
// the error log's (named by the active profile or the program). False when a
// piece is too long for its field; then no file may be touched.
[[nodiscard]] bool locate_program(int argc, char** argv);

// Sends the answer and lets go of what the request took: its form, the access
// list, and the files a failed step left open (a long-lived process has no exit
// to close them, nor to let go of their locks).
void finish_request();
