// The responder through libfcgi: standard input is the listening socket the
// server (or spawn-fcgi) handed over, and each accepted request brings its own
// variables, body and output stream.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fcgiapp.h>
#include <signal.h>
#include <time.h>

#include "platform/platform.h"
#include "platform/responder.h"

namespace {

FCGX_Request request;
bool request_initialised = false;
PlatformOps fastcgi_ops;
const PlatformOps* table_before = nullptr;

volatile sig_atomic_t stop_requested = 0;
volatile sig_atomic_t waiting_for_request = 0;
volatile sig_atomic_t alarm_armed = 0;

// A stop signal that lands just before accept() would wait for another connection:
// the alarm keeps interrupting the wait until it gives up.
void on_stop(int) {
  stop_requested = 1;
  FCGX_ShutdownPending();
  if (waiting_for_request) {
    alarm_armed = 1;
    alarm(1);
  }
}

void on_alarm(int) {
  if (waiting_for_request) alarm(1);
}

// Without SA_RESTART, so the wait for a connection ends at the signal.
void install_handler(int signal_number, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  (void)sigaction(signal_number, &action, nullptr);
}

// Signals are held while a request runs, so none interrupts its reads or writes.
void hold_stop_signals(bool hold) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGUSR1);
  sigaddset(&set, SIGALRM);
  (void)sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

void pause_before_retry() {
  struct timespec pause = {0, 100 * 1000 * 1000};
  (void)nanosleep(&pause, nullptr);
}

int to_int_size(std::size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

const char* fastcgi_get_environment(const char* name) { return FCGX_GetParam(name, request.envp); }

std::size_t fastcgi_read_input(void* bytes, std::size_t size) {
  const int got = FCGX_GetStr(static_cast<char*>(bytes), to_int_size(size), request.in);
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

// A client gone away fails the stream; the rest of the page is dropped.
void fastcgi_write_output(const void* bytes, std::size_t size) {
  const char* in = static_cast<const char*>(bytes);
  while (size > 0) {
    const int take = to_int_size(size);
    if (FCGX_PutStr(in, take, request.out) != take) return;
    in += take;
    size -= static_cast<std::size_t>(take);
  }
}

}  // namespace

ResponderMode responder_mode() {
  // Only a listening socket has no peer. Anything else is a CGI start, told apart without
  // libfcgi, whose set-up would take over SIGTERM and SIGPIPE of a CGI process.
  sockaddr_storage peer;
  socklen_t size = sizeof peer;
  if (getpeername(0, reinterpret_cast<sockaddr*>(&peer), &size) == 0 || errno != ENOTCONN) {
    return ResponderMode::CGI;
  }
  return FCGX_IsCGI() ? ResponderMode::CGI : ResponderMode::FASTCGI;
}

int begin_fastcgi_serving() {
  if (FCGX_Init() != 0) return FILE_FAILED;
  if (FCGX_InitRequest(&request, 0, FCGI_FAIL_ACCEPT_ON_INTR) != 0) return FILE_FAILED;
  request_initialised = true;
  // A write to a client that went away must fail, not end the process.
  signal(SIGPIPE, SIG_IGN);
  install_handler(SIGTERM, on_stop);
  // libfcgi's own graceful stop, as some servers send it.
  install_handler(SIGUSR1, on_stop);
  install_handler(SIGALRM, on_alarm);
  hold_stop_signals(true);
  table_before = platform;
  fastcgi_ops = *platform;
  fastcgi_ops.get_environment = fastcgi_get_environment;
  fastcgi_ops.read_input = fastcgi_read_input;
  fastcgi_ops.write_output = fastcgi_write_output;
  platform = &fastcgi_ops;
  return FILE_OK;
}

NextRequest accept_fastcgi_request() {
  for (;;) {
    // A SIGTERM held during the last request is delivered here.
    hold_stop_signals(false);
    int accepted = -1;
    int error = 0;
    if (!stop_requested) {
      waiting_for_request = 1;
      accepted = FCGX_Accept_r(&request);
      error = errno;
      waiting_for_request = 0;
    }
    hold_stop_signals(true);
    if (alarm_armed) alarm(0);
    alarm_armed = 0;
    if (accepted >= 0) return NextRequest::REQUEST_READY;
    if (stop_requested) return NextRequest::SERVING_ENDED;
    // A socket that is none ends the loop; anything else (out of descriptors, say)
    // passes, and a pause keeps the retries from spinning.
    if (error == EBADF || error == ENOTSOCK || error == EINVAL) return NextRequest::SERVING_ENDED;
    if (error != EINTR) pause_before_retry();
  }
}

void finish_fastcgi_request() {
  // On a kept connection the next request's records follow this one's body:
  // whatever of it the request did not read must not be taken for them.
  if (request.keepConnection) {
    char unread[4096];
    while (FCGX_GetStr(unread, sizeof unread, request.in) > 0) {
    }
  }
  FCGX_Finish_r(&request);
}

void end_fastcgi_serving() {
  if (request_initialised) FCGX_Free(&request, 1);
  request_initialised = false;
  if (table_before != nullptr) platform = table_before;
  table_before = nullptr;
}
