// The counted records that are stored whole, read a block of them per call:
// the one walk that check, export and anonymise share.
#pragma once

#include <cstdint>

#include "programs/quillant-admin/admin_file.h"
#include "programs/quillant-admin/file_check.h"

// Sees `count` record images, record_length bytes apart, the first of them
// record `first` at byte `offset`; false ends the walk.
using RecordBlockVisit = bool(void* context, std::uint32_t first, std::uint64_t offset,
                              const unsigned char* records, std::uint64_t count);

enum class BlockWalk { DONE, READ_FAILED, STOPPED };

[[nodiscard]] BlockWalk walk_record_blocks(const AdminFile& file, const FileLayout& layout,
                                           std::uint64_t record_length, RecordBlockVisit* visit,
                                           void* context);
