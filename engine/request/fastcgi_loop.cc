#include "engine/request/fastcgi_loop.h"

#include "engine/request/lifecycle.h"
#include "platform/platform.h"
#include "platform/responder.h"

int serve_requests(const Profile& profile, int argc, char** argv) {
  if (responder_mode() == ResponderMode::CGI) return run_request(profile, argc, argv);
  if (begin_fastcgi_serving() != FILE_OK) return 0;
  while (accept_fastcgi_request() == NextRequest::REQUEST_READY) {
    (void)run_request(profile, argc, argv);
    finish_fastcgi_request();
  }
  end_fastcgi_serving();
  reset_request();
  return 0;
}
