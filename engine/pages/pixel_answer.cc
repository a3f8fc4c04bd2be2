#include <string_view>

#include "engine/pages/output.h"
#include "engine/pages/pages.h"

namespace {

// A stored copy would hide the next visit from the counter.
constexpr std::string_view PIXEL_HEADER = "Content-type: image/gif\nCache-Control: no-store\n\n";

// GIF89a, 1x1: a two-colour table, colour 0 transparent, one pixel of it.
constexpr char PIXEL_IMAGE_BYTES[] = {
    'G', 'I', 'F', '8', '9', 'a', 0x01, 0x00, 0x01, 0x00, '\x80', 0x00, 0x00,   // screen
    0x00, 0x00, 0x00, '\xFF', '\xFF', '\xFF',                                  // colours
    0x21, '\xF9', 0x04, 0x01, 0x00, 0x00, 0x00, 0x00,                          // transparency
    0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,                // image
    0x02, 0x02, 0x44, 0x01, 0x00,                                              // clear, 0, end
    0x3B};
constexpr std::string_view PIXEL_IMAGE(PIXEL_IMAGE_BYTES, sizeof PIXEL_IMAGE_BYTES);

// Windows' text-mode standard output turns each line feed into CR LF.
static_assert(PIXEL_IMAGE.find('\n') == std::string_view::npos);

}  // namespace

void write_pixel_answer(bool with_image) {
  write_raw(PIXEL_HEADER);
  if (with_image) write_raw(PIXEL_IMAGE);
}
