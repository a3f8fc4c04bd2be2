/*
 * Takes the owner text from a macro the build must define.
 */
#include "profiles/profile.h"

const std::string_view OWNER_LINE = QUILLANT_OWNER_LINE;
