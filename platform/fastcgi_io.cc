// The responder through libfcgi: standard input is the listening socket the
// server (or spawn-fcgi) handed over, and each accepted request brings its own
// variables, body and output stream.
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcgiapp.h>
#include <signal.h>
#include <time.h>

#include "platform/folder_check.h"
#include "platform/platform.h"
#include "platform/responder.h"

namespace {

FCGX_Request request;
bool request_initialised = false;
PlatformOps fastcgi_ops;
// Connections close at once after their answer where nothing can be lost by it.
bool prompt_close = false;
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

// A request asks for some twenty variables, many of them absent, and libfcgi finds
// each by comparing it with every parameter: the parameters are indexed by name
// on the first question of each request instead.
constexpr std::size_t PARAMETER_SLOTS = 256;  // a power of two
constexpr std::size_t MOST_INDEXED = PARAMETER_SLOTS / 2;
struct ParameterSlot {
  const char* entry;  // "NAME=value" in the request's parameters
  std::size_t name_length;
  std::uint32_t hash;
  std::uint32_t generation;  // the slot is empty unless this is the index's
};
struct ParameterIndex {
  ParameterSlot slots[PARAMETER_SLOTS];
  std::uint32_t generation;  // bumped per request, so no slot needs clearing
  bool built;
  bool too_many;  // more parameters than the index holds: libfcgi's own search
};
ParameterIndex parameter_index = {{}, 1, false, false};

[[nodiscard]] std::uint32_t name_hash(const char* name, std::size_t length) {
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < length; ++i) {
    hash = (hash ^ static_cast<unsigned char>(name[i])) * 16777619u;
  }
  return hash;
}

// The slot holding name, or the empty slot where it would go.
[[nodiscard]] ParameterSlot& slot_for(const char* name, std::size_t length, std::uint32_t hash) {
  ParameterIndex& index = parameter_index;
  for (std::size_t at = hash & (PARAMETER_SLOTS - 1);; at = (at + 1) & (PARAMETER_SLOTS - 1)) {
    ParameterSlot& slot = index.slots[at];
    if (slot.generation != index.generation) return slot;
    if (slot.hash == hash && slot.name_length == length &&
        std::memcmp(slot.entry, name, length) == 0) {
      return slot;
    }
  }
}

void build_parameter_index() {
  ParameterIndex& index = parameter_index;
  index.built = true;
  index.too_many = false;
  std::size_t count = 0;
  for (char** entry = request.envp; entry != nullptr && *entry != nullptr; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    if (equals == nullptr) continue;
    if (++count > MOST_INDEXED) {
      index.too_many = true;
      return;
    }
    const std::size_t length = static_cast<std::size_t>(equals - *entry);
    const std::uint32_t hash = name_hash(*entry, length);
    ParameterSlot& slot = slot_for(*entry, length, hash);
    // The first of two equal names answers, as in libfcgi's search.
    if (slot.generation == index.generation) continue;
    slot = {*entry, length, hash, index.generation};
  }
}

void forget_parameter_index() {
  ParameterIndex& index = parameter_index;
  index.built = false;
  if (++index.generation == 0) {
    // After 2^32 requests: the old generations would look current again.
    for (ParameterSlot& slot : index.slots) slot.generation = 0;
    index.generation = 1;
  }
}

const char* request_parameter(const char* name) {
  ParameterIndex& index = parameter_index;
  if (!index.built) build_parameter_index();
  if (index.too_many) return FCGX_GetParam(name, request.envp);
  const std::size_t length = std::strlen(name);
  const ParameterSlot& slot = slot_for(name, length, name_hash(name, length));
  return slot.generation == index.generation ? slot.entry + length + 1 : nullptr;
}

// The programs' own settings may also be given to the responder process itself
// (spawn-fcgi, lighttpd's bin-environment); a request's parameter comes first.
const char* fastcgi_get_environment(const char* name) {
  const char* value = request_parameter(name);
  if (value == nullptr && std::strncmp(name, "QUILLANT_", 9) == 0) value = std::getenv(name);
  return value;
}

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

// The server logs what a responder sends on the request's error stream.
void fastcgi_write_diagnostic(const char* line) {
  (void)FCGX_PutS(line, request.err);
  (void)FCGX_PutS("\n", request.err);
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
  sockaddr_storage listening;
  socklen_t size = sizeof listening;
  prompt_close = getsockname(0, reinterpret_cast<sockaddr*>(&listening), &size) == 0 &&
                 listening.ss_family == AF_UNIX;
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
  fastcgi_ops.write_diagnostic = fastcgi_write_diagnostic;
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
    if (accepted >= 0) {
      forget_parameter_index();
      check_current_folder_again();
      return NextRequest::REQUEST_READY;
    }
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
    FCGX_Finish_r(&request);
    return;
  }
  // libfcgi's close of a connection shuts it for writing and then waits for the
  // server to close its end, so that nothing the server still sends meets a closed
  // socket; the process can answer no one meanwhile. Instead the answer is sent,
  // the rest of the request read to its end (it is mostly here already; the wait
  // for it is bounded as libfcgi bounds its own), and the connection closed at once.
  // Only on a unix socket: there what was sent stays readable whatever the close.
  (void)FCGX_FClose(request.err);
  (void)FCGX_FClose(request.out);
  const timeval bound = {2, 0};
  if (prompt_close && request.ipcFd >= 0 &&
      setsockopt(request.ipcFd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound) == 0) {
    char unread[4096];
    while (FCGX_GetStr(unread, sizeof unread, request.in) > 0) {
    }
    // A read that timed out is an error of the stream, not its end: libfcgi's close then.
    if (FCGX_HasSeenEOF(request.in) == EOF && FCGX_GetError(request.in) == 0) {
      (void)FCGX_Detach(&request);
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
