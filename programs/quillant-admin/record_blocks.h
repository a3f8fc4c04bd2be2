// The counted records that are stored whole, a block of them per read call,
// through the storage walk that the programs use: what check, export and
// anonymise share.
#pragma once

#include <cstdint>

#include "programs/quillant-admin/admin_file.h"
#include "programs/quillant-admin/file_check.h"

// Sees `count` record images, layout.record_length bytes apart, the first of them
// record `first` at byte `offset`; false ends the walk.
using RecordBlockVisit = bool(void* context, std::uint32_t first, std::uint64_t offset,
                              const unsigned char* records, std::uint64_t count);

enum class BlockWalk { DONE, READ_FAILED, STOPPED };

[[nodiscard]] BlockWalk walk_counted_records(const AdminFile& file, const FileLayout& layout,
                                           RecordBlockVisit* visit, void* context);
