// The responder where the build has no FastCGI support (Windows, or no
// libfcgi): every start is one CGI request.
#include "platform/platform.h"
#include "platform/responder.h"

ResponderMode responder_mode() { return ResponderMode::CGI; }
int begin_fastcgi_serving() { return FILE_FAILED; }
NextRequest accept_fastcgi_request() { return NextRequest::SERVING_ENDED; }
void finish_fastcgi_request() {}
void end_fastcgi_serving() {}
