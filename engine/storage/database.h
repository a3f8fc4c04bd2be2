// The visitor file and the error log: per-file slots, the dBase III layout,
// record access under byte-range locks, access lists of created files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "profiles/schema.h"

constexpr std::size_t SLOT_COUNT = 3;
constexpr std::size_t LOG_SLOT = 0;
constexpr std::size_t VISITOR_SLOT = 1;
constexpr std::size_t MAX_FIELDS = 20;
// Every field of the wide layout with its terminator (the seed's seven take 225).
constexpr std::size_t VALUE_AREA_SIZE = 762;

constexpr std::size_t DRIVE_SIZE = 4;
constexpr std::size_t DIRECTORY_SIZE = 128;
constexpr std::size_t BASE_NAME_SIZE = 65;
constexpr std::size_t PATH_SIZE = 256;
constexpr std::size_t ERROR_TEXT_SIZE = 256;

// Header and descriptor layout.
constexpr std::size_t HEADER_SIZE = 32;
constexpr std::size_t DESCRIPTOR_SIZE = 32;
constexpr std::size_t VERSION_OFFSET = 0;
constexpr std::size_t YEAR_OFFSET = 1;
constexpr std::size_t MONTH_OFFSET = 2;
constexpr std::size_t DAY_OFFSET = 3;
constexpr std::size_t COUNT_OFFSET = 4;
constexpr std::size_t HEADER_LENGTH_OFFSET = 8;
constexpr std::size_t RECORD_LENGTH_OFFSET = 10;
constexpr std::size_t NAME_FIELD_SIZE = 11;
constexpr std::size_t TYPE_OFFSET = 11;
constexpr std::size_t WIDTH_OFFSET = 16;
constexpr unsigned char DBF_VERSION = 0x03;
constexpr unsigned char HEADER_TERMINATOR = 0x0D;
constexpr unsigned char END_OF_DATA[2] = {0x0D, 0x1A};
constexpr unsigned char END_OF_FILE = END_OF_DATA[1];

// The schema's header length (header, one descriptor a field, terminator) and the
// bytes of one record (flag and every field's width).
constexpr std::uint32_t SCHEMA_DATA_START =
    static_cast<std::uint32_t>(HEADER_SIZE + DESCRIPTOR_SIZE * FIELD_COUNT + 1);
constexpr std::uint32_t SCHEMA_RECORD_SIZE = [] {
  std::uint32_t size = 1;
  for (const SchemaEntry& entry : VISITOR_SCHEMA) size += entry.width;
  return size;
}();

// The same for the wide layout: the seven, then PAGE, REFERRER and AGENT.
constexpr std::uint32_t WIDE_DATA_START =
    static_cast<std::uint32_t>(HEADER_SIZE + DESCRIPTOR_SIZE * WIDE_FIELD_COUNT + 1);
constexpr std::uint32_t WIDE_RECORD_SIZE = [] {
  std::uint32_t size = SCHEMA_RECORD_SIZE;
  for (const SchemaEntry& entry : WIDE_FIELDS) size += entry.width;
  return size;
}();
static_assert(WIDE_FIELDS[2].value_offset + WIDE_FIELDS[2].width + 1 == VALUE_AREA_SIZE);

inline std::uint32_t read_u16(const unsigned char* at) {
  return at[0] | (static_cast<std::uint32_t>(at[1]) << 8);
}
inline std::uint32_t read_u32(const unsigned char* at) {
  return read_u16(at) | (read_u16(at + 2) << 16);
}
inline void write_u16(unsigned char* at, std::uint32_t value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}
inline void write_u32(unsigned char* at, std::uint32_t value) {
  write_u16(at, value);
  write_u16(at + 2, value >> 16);
}

// A visitor file's layout, as read_visitor_layout (record_walk.h) finds it once
// for every reader. A file is seed (the seven fields) or wide (ten: descriptors
// eight to ten named PAGE, REFERRER, AGENT), fixed when it was made. A header
// length or record length other than the layout's is no refusal: records start
// at the layout's header length (257 or 353) and lie record_length apart
// whatever the header says.
struct VisitorLayout {
  unsigned char header[HEADER_SIZE] = {};
  std::uint64_t size = 0;           // of the file when the header was read
  std::uint32_t count = 0;          // the header's record count
  std::uint32_t record_length = 0;  // the header's: the distance between records
  std::uint32_t header_length = 0;  // the header's, not used to find records
  std::uint32_t data_start = SCHEMA_DATA_START;
  std::uint16_t fields = FIELD_COUNT;            // 7, or WIDE_FIELD_COUNT
  std::uint32_t image_size = SCHEMA_RECORD_SIZE;  // the flag and the layout's fields
  std::uint32_t stored = 0;  // counted records that start before the end of the file
  std::uint32_t whole = 0;   // counted records whose layout's bytes all lie in the file
  std::uint64_t end = SCHEMA_DATA_START;  // where the last of the whole ones ends
  // Descriptors, terminator and record length exactly the layout's, as the
  // programs write them: only such a file is mended or rewritten record by record.
  bool matches_schema = false;
};

constexpr unsigned char LIVE_FLAG = ' ';
constexpr unsigned char DELETED_FLAG = '*';

// Records must start below this offset: Windows' SetFilePointer without its
// high part reaches 2^31 bytes, and files stay readable where it is used.
constexpr std::uint64_t SEEK_LIMIT = 0x80000000ull;

struct FieldSpec {
  const char* name;   // dBase name, also the form field's name
  const char* label;  // ends in a blank
  std::uint16_t width;
  std::uint16_t box_size;
  char type;
  char* value;  // width + 1 bytes in the slot's value area
};

struct DatabaseSlot {
  char drive[DRIVE_SIZE];
  char directory[DIRECTORY_SIZE];
  char base_name[BASE_NAME_SIZE];
  char path[PATH_SIZE];
  FileHandle handle;
  VisitorLayout layout;  // layout.header is the header the slot writes back
  std::uint32_t current_record;
  std::uint16_t deletion_flag;
  FieldSpec fields[MAX_FIELDS];
  std::uint16_t field_count;
  char value_area[VALUE_AREA_SIZE];
  std::uint64_t position;  // where the next read or write of this slot goes
};

extern DatabaseSlot database_slots[SLOT_COUNT];
extern std::uint64_t last_seek_position;
extern char last_error_text[ERROR_TEXT_SIZE];
extern SecurityAttributes file_security_attributes;

// Sets the slot table, the error text and the security record to their start state.
void reset_storage_state();
// Gives the visitor slot its path (from the slot's program location and the
// active profile) and the schema's fields.
// The fields are the wide layout's ten; field_count is 7, or 10 when the site
// asks for wide records, until a file's own layout is read (read_header).
void setup_schema(std::size_t slot);
// QUILLANT_RECORD=wide in the environment: files made from now on are wide.
[[nodiscard]] bool wide_records_wanted();

// ---- File primitives and the dBase layout -------------------------------
[[nodiscard]] int create_file(std::size_t slot, bool* found_existing);
[[nodiscard]] int open_existing_file(std::size_t slot);
[[nodiscard]] int seek_file(std::size_t slot, std::uint64_t offset, SeekOrigin origin);
int close_file(std::size_t slot);  // silent: nothing is left to undo once a file is done with
// The slot's layout afresh (read_visitor_layout): the one read of the header and
// the descriptors, logged when it fails; the held layout stays then.
[[nodiscard]] int read_header(std::size_t slot);
[[nodiscard]] int write_header(std::size_t slot);
[[nodiscard]] int write_field_descriptors(std::size_t slot);
[[nodiscard]] int write_end_marker(std::size_t slot);
[[nodiscard]] int format_new_file(std::size_t slot);
// Opens the slot's file, creating and formatting it when it is missing, then
// reads its header and checks its field names against the schema. On failure
// nothing is left open and last_error_text holds the logged message (a header
// that fails its check has put it into the status too).
[[nodiscard]] int open_database(std::size_t slot);
// The same without trying the name first, once the full file has moved aside:
// a new file, or the one another request made meanwhile.
[[nodiscard]] int open_new_database(std::size_t slot);

// ---- Records and locks --------------------------------------------------
[[nodiscard]] int seek_record(std::size_t slot, std::uint32_t record);
// Where record n starts, in 64 bits; record 0 wraps to the top of the 32-bit
// reach of a seek, beyond the seek limit.
std::uint64_t record_start(std::size_t slot, std::uint32_t record);
// Record n starts at or beyond the seek limit: seek_record fails for it.
[[nodiscard]] bool beyond_seek_limit(std::size_t slot, std::uint32_t record);
// How many of records 1..count start before the end of the file (later ones
// read as empty values); a damaged count costs no more than this.
[[nodiscard]] int count_stored_records(std::size_t slot, std::uint32_t count,
                                       std::uint32_t* stored);
[[nodiscard]] int read_current_record(std::size_t slot);
[[nodiscard]] int read_record(std::size_t slot, std::uint32_t record);
[[nodiscard]] int write_current_record(std::size_t slot);
[[nodiscard]] int write_record(std::size_t slot, bool append, std::uint32_t record);
// A read-modify-write of one record holds its lock throughout, so a write that
// another request makes in between is not undone: lock_record, read_record,
// change the values, rewrite_locked_record (which lets go of the lock).
[[nodiscard]] int lock_record(std::size_t slot, std::uint32_t record);
[[nodiscard]] int rewrite_locked_record(std::size_t slot, std::uint32_t record);
void fit_value(const char* text, char* out, std::size_t width);
// Under the header lock, after the header is read: refuses records that would
// run over each other, mends the count to the whole records stored (logged).
[[nodiscard]] int mend_before_append(std::size_t slot);
// The record an append would write from the slot's flag and values: the schema's
// bytes into image (room bytes), *size of them. FILE_FAILED when they do not fit.
[[nodiscard]] int build_record_image(std::size_t slot, unsigned char* image, std::size_t room,
                                     std::size_t* size);
// Under the header lock, with the count mended: count images of the schema's
// bytes become the records after the count, in one write and one flush, then the
// header counts them. room (room_size bytes) holds them laid out as one append
// after another would. On failure the file is as before.
[[nodiscard]] int append_record_images(std::size_t slot, const unsigned char* images,
                                       std::uint32_t count, unsigned char* room,
                                       std::size_t room_size);
// The schema's bytes of a record as an append writes them: a flag, only bytes
// that fit_value lets through, a DATE and TIME of the calendar.
[[nodiscard]] bool record_well_formed(const unsigned char* image);
// The one wait for a busy lock, for every program: tries until it is taken, it
// fails, or LOCK_WAIT_MS are spent (then LOCK_BUSY).
[[nodiscard]] LockResult wait_for_lock(FileHandle handle, std::uint64_t offset,
                                       std::uint64_t length);
[[nodiscard]] int lock_bytes(std::size_t slot, std::uint64_t count);
[[nodiscard]] int unlock_bytes(std::size_t slot, std::uint64_t count);
[[nodiscard]] int lock_header(std::size_t slot);
[[nodiscard]] int unlock_header(std::size_t slot);

// ---- Rotation at the size limit -----------------------------------------
enum class RotateResult {
  ROTATED,
  ALREADY_MOVED,  // live_path no longer names the open file: another rotation was first
  NAME_TAKEN,     // an archive of this second and of the next: nothing moved
  ROTATE_FAILED,
};
// Moves the visitor file at live_path aside as quillant-YYYYMMDD-HHMMSS.DBF
// (the live base name in lower case, local time) in its folder, never replacing
// a file; with a handle (not NO_FILE) only while live_path still names that
// open file. archive_path gets the archive's path. Logs nothing.
[[nodiscard]] RotateResult rotate_visitor_file(FileHandle file, const char* live_path,
                                               char* archive_path, std::size_t archive_size);

// An empty visitor file of the chosen layout at path, made whole before it
// appears (the operator's rotate); *found_existing when another was made first,
// which stays as it is.
// Points the slot at the visitor file at visitor_path with the visitor schema,
// its log beside it, for a tool that works on a file by its path.
[[nodiscard]] int aim_slot_at_file(std::size_t slot, const char* visitor_path);
[[nodiscard]] int create_empty_visitor_file(const char* path, bool wide, bool* found_existing);

// ---- Access lists of created files --------------------------------------
// What a set-up could not do, in order: a failed step ends it (FILE_FAILED, the
// attributes stay as they were); a missing entry only narrows the list (FILE_OK).
// The steps log nothing: their caller words and logs these.
struct SecurityFailures {
  const char* messages[4] = {};
  std::size_t count = 0;
};
[[nodiscard]] int prepare_file_security(SecurityFailures* failures);
[[nodiscard]] int get_user_sid(SecurityFailures* failures);
[[nodiscard]] int make_group_sids(SecurityFailures* failures);
void release_file_security();  // frees the buffers the set-up allocated

// ---- Error log ----------------------------------------------------------
// drive, directory and base_name are the pieces of the program's own path,
// from which the log is named: directory/base_name.ERR.
void set_log_location(const char* drive, const char* directory, const char* base_name);
// Logs a failure of the slot's file and makes it the request's error text.
void log_error(std::size_t slot, const char* message);
// An entry for the operator about a mend that let the request go on: the
// request's own error text stays as it was.
void log_notice(std::size_t slot, const char* message);
// One entry naming file_path, written through the platform table alone.
void write_log_entry(const char* file_path, const char* message);

// ---- Runs of records read in large blocks ------------------------------
// Sees one record's bytes: image holds `available` of the schema's record
// bytes (fewer only past the end of the file). Returns true to stop the run.
using RecordVisitor = bool (*)(void* context, std::uint32_t record, const unsigned char* image,
                               std::size_t available);
// Visits records first..last (first <= last), in descending order when asked,
// with one read call per block of records. On FILE_OK *stopped_at is the record
// whose visit returned true, else 0. On FILE_FAILED (a block that would not
// read, or records from the seek limit on) nothing is logged and *stopped_at is
// the next record to visit: going on from there with read_record fails, and
// logs, exactly where reading record by record would.
[[nodiscard]] int scan_record_run(std::size_t slot, std::uint32_t first, std::uint32_t last,
                                  bool descending, RecordVisitor visit, void* context,
                                  std::uint32_t* stopped_at);
// Puts a record's bytes into deletion_flag and the value buffers as a read does.
void load_record_image(std::size_t slot, const unsigned char* image, std::size_t available);
// The number of bytes the schema's fields and the flag take.
std::size_t schema_record_size(std::size_t slot);
