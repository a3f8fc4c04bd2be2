/*
 * Checks for exactly ten characters before storage's date_shaped reads the bare pointer.
 */
#include "programs/quillant-admin/stamp_shapes.h"

#include <string>

#include "programs/quillant-admin/admin_commands.h"

bool is_stored_date(const std::string& text) {
  return text.size() == 10 && date_shaped(reinterpret_cast<const unsigned char*>(text.data()));
}
