// A web server's side of FastCGI, as far as the tests need it: the programs
// started on a listening socket of their own, and requests sent to them as
// records (a begin, the variables, the body in pieces of a chosen size).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/program_runner.h"

// Record types of the FastCGI protocol, version 1.
enum FastCgiRecordType : std::uint8_t {
  BEGIN_REQUEST = 1,
  ABORT_REQUEST = 2,
  END_REQUEST = 3,
  PARAMS = 4,
  STDIN = 5,
  STDOUT = 6,
  STDERR = 7,
};
constexpr std::uint16_t RESPONDER_ROLE = 1;
constexpr std::uint16_t FILTER_ROLE = 3;

struct FastCgiAnswer {
  std::string output;  // the STDOUT records' bytes, in order
  std::string errors;  // the STDERR records' bytes
  bool ended = false;  // an END_REQUEST record arrived
  int protocol_status = -1;
};

// A program serving FastCGI: the copy in `folder`, started as spawn-fcgi does
// (the socket as standard input, the folder as current directory, an empty
// environment but for `environment`), standard error kept in a file.
struct Responder {
  int pid = -1;
  std::string socket_path;
  std::string error_path;
};
Responder start_responder(const ProgramFolder& folder, Program program,
                          const Environment& environment = {});
// The same for any program already in folder; the socket and the error file
// are named for it (NAME.sock, NAME.stderr).
Responder start_responder(const std::string& folder, const std::string& executable,
                          const std::string& name, const Environment& environment = {});
// Sends the signal (SIGTERM by default) and waits up to wait_ms; the exit
// status, -1 if it did not exit normally, -2 if it was still running (it is
// then killed).
int stop_responder(Responder& responder, int wait_ms = 5000, int signal_number = 15);
bool responder_running(const Responder& responder);
std::string responder_errors(const Responder& responder);

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;  // the allocator's quarantine grows the heap by design
#else
constexpr bool SANITIZED = false;
#endif

// Descriptor targets of a process (/proc/PID/fd), sorted; a value of /proc/PID/status in kB.
std::vector<std::string> open_descriptors(int pid);
long status_kilobytes(int pid, const char* field);
// The descriptors once they equal `expected` or wait_ms has passed: the
// responder may still be closing the connection of the answer just read.
std::vector<std::string> settled_descriptors(int pid, const std::vector<std::string>& expected,
                                             int wait_ms = 3000);
// The standard streams and the socket an idle responder holds, once they are all it holds.
std::vector<std::string> idle_descriptors(int pid);

// One connection to a responder's socket; -1 when it cannot connect.
int connect_responder(const Responder& responder);
// Encodes and writes a record or a whole request; false when the write failed.
bool send_record(int connection, std::uint8_t type, std::uint16_t request_id,
                 std::string_view content);
std::string begin_request_body(std::uint16_t role, bool keep_connection);
std::string encode_params(const Environment& environment);
// Reads records until END_REQUEST or the end of the connection (or timeout_ms).
FastCgiAnswer read_answer(int connection, int timeout_ms = 20000);

// One whole request on a new connection. stdin_piece bounds the bytes per
// STDIN record (0: records as large as the protocol allows).
FastCgiAnswer fastcgi_request(const Responder& responder, const Environment& environment,
                              std::string_view body = {}, std::size_t stdin_piece = 0);
