// A visitor file's records counted into the figures in one pass, block by
// block. Internal to engine/report.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/storage/record_walk.h"

// Counts records 1..layout.count of the open file, whose records lie at least
// SCHEMA_RECORD_SIZE apart. FILE_OK, or FILE_FAILED as walk_record_blocks
// answers it, *stopped_at the first record not counted.
[[nodiscard]] int count_file_records(FileHandle file, const VisitorLayout& layout,
                                     std::uint32_t* stopped_at);
// Counts `count` record images lying SCHEMA_RECORD_SIZE apart (WIDE_RECORD_SIZE
// when wide), as records of a file of that layout.
void count_record_images(const unsigned char* records, std::uint32_t count, bool wide);
// The browser database a report's wide files are classified with (null: the
// default), opened at the first wide file; what it named stays valid until
// finish_agent_classes.
void use_agent_database(const char* path);
void finish_agent_classes();
// A wide file was read: agent_classes_note() tells what its classes rest on.
[[nodiscard]] bool agent_classes_used();
// The site's own hosts (commas or blanks between; a port is no part of one): a
// wide file's referrers from them are not referring sites.
void use_site_hosts(std::string_view hosts);
