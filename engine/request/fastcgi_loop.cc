/*
 * Runs the route once for a CGI process, or once for each accepted FastCGI request, finishing the
 * answer before any spool drain so that the drain is no part of it.
 */
#include "engine/request/fastcgi_loop.h"

#include "engine/request/lifecycle.h"
#include "platform/platform.h"
#include "platform/responder.h"

int serve_requests(const Profile& profile, int argc, char** argv, RequestRoute route) {
  if (responder_mode() == ResponderMode::CGI) return route(profile, argc, argv);
  if (begin_fastcgi_serving() != FILE_OK) return 0;
  while (accept_fastcgi_request() == NextRequest::REQUEST_READY) {
    (void)route(profile, argc, argv);
    finish_fastcgi_request();
    drain_spool_between_requests(profile, argc, argv);
  }
  end_fastcgi_serving();
  reset_request();
  return 0;
}
