/*
 * Starts a program with a listening Unix socket as its standard input, talks FastCGI records to it
 * and watches its process through /proc. The socket is bound and listening before the fork, so a
 * client can connect before the program first accepts. The Responder that comes back carries the
 * pid and the two paths the later calls work from. A whole request runs through connect_responder,
 * send_record and read_answer; tests that need an odd exchange call those pieces themselves.
 * stop_responder ends the child, collects its status and clears the pid.
 */
#include "tests/fastcgi/fastcgi_client.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <thread>

namespace {

// A record header gives the content length two bytes, so longer streams have to be split over
// several records.
constexpr std::size_t MAX_CONTENT = 65535;

sockaddr_un socket_address(const std::string& path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // The zeroed struct and the size less one keep sun_path terminated. A path that does not fit is
  // cut, so the folder path has to be short.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

int listening_socket(const std::string& path) {
  ::unlink(path.c_str());
  // bind fails on a path that already exists, hence the unlink first. After listen, up to about 64
  // connections can queue while the program is still starting.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un address = socket_address(path);
  if (listener < 0 ||
      ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 64) != 0) {
    return -1;
  }
  return listener;
}

bool write_all(int connection, const char* bytes, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would end the test process when a responder hangs up early.
    const ssize_t n = ::send(connection, bytes, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads exactly size bytes; false at the end of the connection or on timeout.
bool read_exact(int connection, char* bytes, std::size_t size, int timeout_ms) {
  // The timeout applies to each wait, not to the whole read. A size of 0 succeeds without waiting,
  // which read_answer needs for records with no content.
  while (size > 0) {
    pollfd ready = {connection, POLLIN, 0};
    if (::poll(&ready, 1, timeout_ms) <= 0) return false;
    const ssize_t n = ::read(connection, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Lengths below 128 take one byte. Longer ones take four, highest byte first, with the top bit set
// as the mark: 300 becomes 80 00 01 2C in hex.
void append_length(std::string& out, std::size_t length) {
  if (length < 128) {
    out += static_cast<char>(length);
    return;
  }
  out += static_cast<char>(0x80 | ((length >> 24) & 0x7F));
  out += static_cast<char>((length >> 16) & 0xFF);
  out += static_cast<char>((length >> 8) & 0xFF);
  out += static_cast<char>(length & 0xFF);
}

// Whatever the tests' own sanitizer settings are, the responder gets them too.
Environment with_sanitizer_settings(Environment environment) {
  // The child gets only the variables handed to execve and inherits none, so these have to be
  // copied over by name. Unset ones are left out.
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) environment.emplace_back(name, value);
  }
  return environment;
}

[[noreturn]] void run_child(int listener, const std::string& folder, const std::string& program,
                            const std::string& error_path, const Environment& environment) {
  ::dup2(listener, 0);
  // Plain standard output is thrown away, so whatever read_answer collects has come over the
  // connection.
  const int null_output = ::open("/dev/null", O_WRONLY);
  ::dup2(null_output, 1);
  const int errors = ::open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(errors, 2);
  ::closefrom(3);
  // This runs after closefrom(3), which has already dropped the listener's original descriptor and
  // the other extras, leaving exactly 0, 1 and 2. Failure leaves through _exit, so the forked copy
  // never runs the test process's exit handlers; stop_responder then reports 127.
  if (::chdir(folder.c_str()) != 0) ::_exit(127);
  std::vector<std::string> texts;
  for (const auto& [name, value] : environment) texts.push_back(name + "=" + value);
  // Pointers are taken only once texts is complete, because a growing vector may move its strings
  // and leave earlier pointers dangling.
  std::vector<char*> variables;
  for (std::string& text : texts) variables.push_back(text.data());
  variables.push_back(nullptr);
  std::string argument0 = program;
  char* arguments[] = {argument0.data(), nullptr};
  ::execve(program.c_str(), arguments, variables.data());
  ::_exit(127);
}

}  // namespace

Responder start_responder(const ProgramFolder& folder, Program program,
                          const Environment& environment) {
  const std::string executable = folder.program_path(program);
  // The stem drops the last extension: an executable a.cgi would get a.sock and a.stderr.
  return start_responder(folder.path(), executable,
                         std::filesystem::path(executable).stem().string(), environment);
}

Responder start_responder(const std::string& folder, const std::string& executable,
                          const std::string& name, const Environment& environment) {
  Responder responder;
  responder.socket_path = folder + "/" + name + ".sock";
  responder.error_path = folder + "/" + name + ".stderr";
  const int listener = listening_socket(responder.socket_path);
  // The pid is still -1 here, which responder_running and stop_responder both take as no process.
  if (listener < 0) return responder;
  const Environment variables = with_sanitizer_settings(environment);
  const pid_t pid = ::fork();
  if (pid == 0) run_child(listener, folder, executable, responder.error_path, variables);
  ::close(listener);
  // The parent has closed its listener, so the socket lives only as long as the responder does. A
  // failed fork stores -1, the same as a responder never started.
  responder.pid = pid;
  return responder;
}

bool responder_running(const Responder& responder) {
  if (responder.pid <= 0) return false;
  // waitpid gives 0 only while the child is alive. A call that finds it ended also reaps it and
  // discards the status.
  return ::waitpid(responder.pid, nullptr, WNOHANG) == 0;
}

int stop_responder(Responder& responder, int wait_ms, int signal_number) {
  if (responder.pid <= 0) return -1;
  ::kill(responder.pid, signal_number);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  pid_t waited = 0;
  // Polls every 5 ms, so the call returns soon after the child ends instead of using up wait_ms.
  while ((waited = ::waitpid(responder.pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Stays -2 when the deadline passes; the child is then killed and waited for, so no zombie is
  // left.
  int result = -2;
  if (waited == 0) {
    ::kill(responder.pid, SIGKILL);
    ::waitpid(responder.pid, &status, 0);
  } else {
    result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // With the pid cleared, a second stop returns -1 and cannot signal an unrelated process that was
  // given the same number.
  responder.pid = -1;
  return result;
}

std::string responder_errors(const Responder& responder) {
  // The path outlives stop_responder, so the text can be read after the exit, when it is complete.
  // A file that cannot be opened gives an empty string.
  std::ifstream in(responder.error_path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> open_descriptors(int pid) {
  std::vector<std::string> targets;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return targets;
  while (const dirent* entry = ::readdir(listing)) {
    if (entry->d_name[0] == '.') continue;
    char target[512] = {};
    const std::string link = folder + "/" + entry->d_name;
    // readlink writes no terminator; the zeroed buffer and the spare byte supply it.
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    targets.push_back(std::string(entry->d_name) + " " + (n > 0 ? target : "?"));
  }
  ::closedir(listing);
  // Sorted as text, so that two snapshots compare equal whatever order readdir used.
  std::sort(targets.begin(), targets.end());
  return targets;
}

std::vector<std::string> settled_descriptors(int pid, const std::vector<std::string>& expected,
                                             int wait_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  std::vector<std::string> now = open_descriptors(pid);
  while (now != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    now = open_descriptors(pid);
  }
  // The last snapshot is returned even if it never matched, so a failing comparison shows which
  // descriptors were left.
  return now;
}

std::vector<std::string> idle_descriptors(int pid) {
  std::vector<std::string> standard;
  for (const std::string& entry : open_descriptors(pid)) {
    // Keeps one-digit descriptors 0 to 2: "0 socket:[77]" passes, while "10 ..." fails because its
    // second character is not a space. Waiting for exactly this set lets a closing connection
    // disappear first.
    if (entry.size() > 2 && entry[1] == ' ' && entry[0] >= '0' && entry[0] <= '2') {
      standard.push_back(entry);
    }
  }
  return settled_descriptors(pid, standard);
}

long status_kilobytes(int pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(status, line);) {
    // The colon in the prefix rules out longer field names. strtol skips the blanks and stops
    // before the unit, so "VmData:   1234 kB" gives 1234.
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }
  return -1;
}

int connect_responder(const Responder& responder) {
  const int connection = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un address = socket_address(responder.socket_path);
  // 200 tries 10 ms apart, about two seconds of waiting. The caller closes the socket it gets.
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (::connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      return connection;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(connection);
  return -1;
}

bool send_record(int connection, std::uint8_t type, std::uint16_t request_id,
                 std::string_view content) {
  // Pads the content to a multiple of 8: 26 bytes get 6, and 24 get 0 thanks to the outer modulo.
  // Content must not exceed MAX_CONTENT, since only the low 16 bits of its size go into the
  // header.
  const std::size_t padding = (8 - content.size() % 8) % 8;
  std::string record = {1,
                        static_cast<char>(type),
                        static_cast<char>(request_id >> 8),
                        static_cast<char>(request_id & 0xFF),
                        static_cast<char>(content.size() >> 8),
                        static_cast<char>(content.size() & 0xFF),
                        static_cast<char>(padding),
                        0};
  record.append(content);
  record.append(padding, '\0');
  return write_all(connection, record.data(), record.size());
}

std::string begin_request_body(std::uint16_t role, bool keep_connection) {
  // Role with its high byte first, then the flags, whose lowest bit asks to keep the connection,
  // then five reserved bytes.
  return {static_cast<char>(role >> 8),
          static_cast<char>(role & 0xFF),
          static_cast<char>(keep_connection ? 1 : 0),
          0,
          0,
          0,
          0,
          0};
}

std::string encode_params(const Environment& environment) {
  std::string out;
  for (const auto& [name, value] : environment) {
    // Both lengths come before both texts: A=BC is encoded as 1, 2, then ABC.
    append_length(out, name.size());
    append_length(out, value.size());
    out += name;
    out += value;
  }
  return out;
}

FastCgiAnswer read_answer(int connection, int timeout_ms) {
  FastCgiAnswer answer;
  for (;;) {
    char header[8];
    if (!read_exact(connection, header, sizeof header, timeout_ms)) return answer;
    // char may be signed; without the cast, bytes from 128 up would turn negative and spoil the
    // length.
    const auto byte = [&](int i) { return static_cast<unsigned char>(header[i]); };
    const std::size_t length = static_cast<std::size_t>(byte(4) << 8 | byte(5));
    // The padding is read along with the content and cut off afterwards; left unread, it would be
    // taken for the next header.
    std::string content(length + byte(6), '\0');
    if (!read_exact(connection, content.data(), content.size(), timeout_ms)) return answer;
    content.resize(length);
    if (byte(1) == STDOUT) answer.output += content;
    if (byte(1) == STDERR) answer.errors += content;
    if (byte(1) == END_REQUEST) {
      answer.ended = true;
      // The protocol status follows the four bytes of application status. An answer broken off
      // before this record returns what arrived, with ended still false.
      answer.protocol_status = length >= 5 ? static_cast<unsigned char>(content[4]) : -1;
      return answer;
    }
  }
}

FastCgiAnswer fastcgi_request(const Responder& responder, const Environment& environment,
                              std::string_view body, std::size_t stdin_piece) {
  const int connection = connect_responder(responder);
  if (connection < 0) return {};
  const std::size_t piece = stdin_piece == 0 ? MAX_CONTENT : std::min(stdin_piece, MAX_CONTENT);
  bool sent = send_record(connection, BEGIN_REQUEST, 1, begin_request_body(RESPONDER_ROLE, false));
  const std::string params = encode_params(environment);
  for (std::size_t at = 0; sent && at < params.size(); at += MAX_CONTENT) {
    // A cut may fall inside a name or value, as the records form one continuous stream that the
    // empty record below ends.
    sent = send_record(connection, PARAMS, 1, std::string_view(params).substr(at, MAX_CONTENT));
  }
  sent = sent && send_record(connection, PARAMS, 1, {});
  for (std::size_t at = 0; sent && at < body.size(); at += piece) {
    sent = send_record(connection, STDIN, 1, body.substr(at, piece));
  }
  if (sent) (void)send_record(connection, STDIN, 1, {});
  // The answer is read even if sending failed, since a responder may reply and close before it has
  // taken the whole body.
  FastCgiAnswer answer = read_answer(connection);
  ::close(connection);
  return answer;
}
