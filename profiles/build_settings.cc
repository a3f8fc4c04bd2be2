#include "profiles/profile.h"

// Settings of the build, fixed when the programs are compiled.
const std::string_view OWNER_LINE = QUILLANT_OWNER_LINE;
