// quillant-report: the visit report of its own folder, linked to the viewer
// (engine/request/report_route.h); one request when started as CGI, each
// request the server sends when started on a FastCGI socket.
#include "engine/request/fastcgi_loop.h"
#include "engine/request/report_route.h"
#include "profiles/profile.h"

int main(int argc, char** argv) {
  return serve_requests(VIEWER_PROFILE, argc, argv, run_report_request);
}
