// The front program with the lock wait of shared file systems on every file: the
// benchmarks set it beside the real program on a local folder to compare both waits.
#include "engine/request/fastcgi_loop.h"
#include "platform/lock_wait_choice.h"
#include "profiles/profile.h"

int main(int argc, char** argv) {
  poll_for_locks_everywhere();
  return serve_requests(FRONT_PROFILE, argc, argv);
}
