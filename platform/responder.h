// How the process meets its web server: one CGI request on its environment and
// standard streams, or, when started on a FastCGI listening socket, a responder
// that takes the server's requests one at a time until SIGTERM. In FastCGI mode
// the table's get_environment, read_input and write_output belong to the
// request being answered, so the engine runs the same either way.
#pragma once

enum class ResponderMode { CGI, FASTCGI };
enum class NextRequest { REQUEST_READY, SERVING_ENDED };

// FASTCGI only where the build has FastCGI support and standard input is a
// listening socket; a CGI start pays one check of standard input.
[[nodiscard]] ResponderMode responder_mode();

// Points `platform` at a copy of the table it points at, with the process I/O
// of the current request; stops on SIGTERM between requests. FILE_OK / FILE_FAILED.
[[nodiscard]] int begin_fastcgi_serving();
// Waits for the next request; SERVING_ENDED after SIGTERM or when the socket fails.
[[nodiscard]] NextRequest accept_fastcgi_request();
// Sends what the request has left buffered and ends it with the server.
void finish_fastcgi_request();
// Gives back the request's buffers and the table `platform` pointed at before.
void end_fastcgi_serving();
