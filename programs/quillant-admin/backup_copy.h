// FILE.bak: a copy of the visitor file, made under a staged name and linked
// into place only when whole and flushed, readable by its owner alone.
#pragma once

#include <string>

#include "programs/quillant-admin/admin_file.h"

enum class BackupResult { MADE, ALREADY_EXISTS, FAILED };

[[nodiscard]] BackupResult write_backup(const AdminFile& file, const std::string& backup_path);
