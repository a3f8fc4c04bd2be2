// For benchmarks alone: busy locks on every file, local ones too, are waited
// for as on a shared file system (non-blocking tries and the storage wait's
// pauses), so both waits can be measured on one local folder. The programs
// never call it.
#pragma once

void poll_for_locks_everywhere();
