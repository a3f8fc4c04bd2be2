// The input is a visitor file, damaged in any way. The viewer opens it and
// reads it every way its commands do: the first and the last record, a list
// page, a search over every record in both directions, the entry form of a
// record. Each answer must be one sound page, in bounded time, and the file
// must come out byte for byte as it went in.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/scratch_request.h"
#include "tests/support/page_check.h"

namespace {

constexpr std::string_view READING_BODIES[] = {
    "FILEBASE=DUNMERE&MENU=READ",
    "FILEBASE=DUNMERE&FUNCTION=READGOTO&RECORD=0",
    "FILEBASE=DUNMERE&MENU=LIST",
    "FILEBASE=DUNMERE&FUNCTION=LISTNEXT&RECORD=2",
    // A text no record write stores ('~'), so each search visits every record.
    "FILEBASE=DUNMERE&FUNCTION=LOCATENEXT&FIELDNAME=HOST&FIELDNUM=2&HOST=~&LOCATEVALUE=0"
    "&RECORD=1&DIRECTION=0",
    "FILEBASE=DUNMERE&FUNCTION=LOCATENEXT&FIELDNAME=BROWSER&FIELDNUM=6&BROWSER=%7E&LOCATEVALUE=3"
    "&RECORD=0&DIRECTION=1",
    "FILEBASE=DUNMERE&FUNCTION=UPDATE&RECORD=1",
};

ScratchRequest viewer_post(std::string_view body) {
  return {true,
          {{"REQUEST_METHOD", "POST"},
           {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
           {"CONTENT_LENGTH", std::to_string(body.size())}},
          std::string(body),
          0};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  clear_scratch_folder();
  write_scratch_file("QUILLANT.DBF", file);
  for (std::string_view body : READING_BODIES) {
    const std::string page = run_scratch_request(viewer_post(body));
    const std::string problem = page_fault(page);
    if (!problem.empty()) fail_input(body, problem);
    if (read_scratch_file("QUILLANT.DBF") != file) fail_input(body, "the visitor file changed");
  }
  for (const std::string& name : scratch_entries()) {
    if (name != "QUILLANT.DBF" && name != "dunmere.ERR")
      fail_input("file left in the folder", name);
  }
  return 0;
}
