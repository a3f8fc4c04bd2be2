// One whole request built from the input: which program runs, which visitor
// file it finds, how standard input arrives, the CGI environment and the body.
// The answer must be one sound page, nothing but the visitor file and the
// error logs may be left in the folder, and the visitor file must stay sound
// and lose nothing beyond what one request may change.
//
// Input: a flags byte, then NAME=VALUE lines up to an empty line, then the body.
//   bit 0     the viewer program, else the front program
//   bits 1-2  the visitor file found: none, new and empty, three records (the
//             second deleted), three records
//   bits 3-4  standard input in pieces of any size, of 1 byte, of 7 bytes, of 300 bytes
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/scratch_request.h"
#include "tests/support/page_check.h"
#include "tests/support/visitor_file_check.h"

namespace {

constexpr std::size_t INPUT_PIECES[] = {0, 1, 7, 300};

ScratchRequest parse_request(std::string_view input) {
  ScratchRequest request;
  const unsigned flags = input.empty() ? 0 : static_cast<unsigned char>(input[0]);
  request.viewer = (flags & 1) != 0;
  request.input_piece = INPUT_PIECES[(flags >> 3) & 3];
  std::string_view rest = input.empty() ? input : input.substr(1);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line.empty()) {
      request.body = std::string(rest);
      break;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    request.environment.emplace_back(std::string(line.substr(0, equals)),
                                     std::string(line.substr(equals + 1)));
  }
  return request;
}

const std::string* found_file(unsigned flags) {
  switch ((flags >> 1) & 3) {
    case 0: return nullptr;
    case 1: return &empty_visitor_file();
    default: return &three_record_file();
  }
}

bool allowed_entry(const std::string& name) {
  return name == "quillant.DBF" || name == "QUILLANT.DBF" || name == "quillant.ERR" ||
         name == "dunmere.ERR";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const unsigned flags = input.empty() ? 0 : static_cast<unsigned char>(input[0]);
  const std::string* before = found_file(flags);
  const ScratchRequest request = parse_request(input);

  clear_scratch_folder();
  if (before != nullptr) write_scratch_file("quillant.DBF", *before);
  const std::string page = run_scratch_request(request);

  const std::string page_problem = page_fault(page);
  if (!page_problem.empty()) fail_input("page", page_problem);
  std::string visitor_name;
  for (const std::string& name : scratch_entries()) {
    if (!allowed_entry(name)) fail_input("file left in the folder", name);
    if (name.find(".DBF") != std::string::npos) {
      if (!visitor_name.empty()) fail_input("two visitor files", name);
      visitor_name = name;
    }
  }
  if (visitor_name.empty()) {
    if (before != nullptr) fail_input("visitor file", "gone");
    return 0;
  }
  const std::string after = read_scratch_file(visitor_name);
  const std::string file_problem = visitor_file_fault(after);
  if (!file_problem.empty()) fail_input("visitor file", file_problem);
  const std::string change_problem =
      one_request_change_fault(before != nullptr ? *before : empty_visitor_file(), after);
  if (!change_problem.empty()) fail_input("visitor file change", change_problem);
  return 0;
}
