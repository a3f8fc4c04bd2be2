#include "engine/request/pixel_route.h"

#include "engine/commands/commands.h"
#include "engine/form/cgi_input.h"
#include "engine/form/form_fields.h"
#include "engine/pages/pages.h"
#include "engine/request/lifecycle.h"
#include "engine/request/request_internal.h"
#include "engine/state/request_state.h"
#include "engine/storage/database.h"

namespace {

// An image or a beacon a page loads; the methods the front program records.
[[nodiscard]] bool counts_as_visit(const char* method) {
  return equals_ignoring_case(method, "GET") || equals_ignoring_case(method, "POST");
}

}  // namespace

int run_pixel_request(const Profile& profile, int argc, char** argv) {
  reset_request();
  active_profile = &profile;
  capture_cgi_variables();
  const char* method = cgi_request.REQUEST_METHOD;
  // A path too long for its fields or an unusable data folder touches no file, as in the
  // other programs.
  if (counts_as_visit(method) && locate_program(argc, argv) == LocateResult::LOCATED) {
    setup_schema(VISITOR_SLOT);
    (void)log_visit(VISITOR_SLOT);
  }
  // A HEAD is answered with the header alone, as CGI asks of a script.
  write_pixel_answer(!equals_ignoring_case(method, "HEAD"));
  finish_request();
  return 0;
}
