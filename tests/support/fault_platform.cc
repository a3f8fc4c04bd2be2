/*
 * Wraps the native platform table in a second table whose calls can be made to fail on request,
 * and which can replace the clock and pauses with values a test controls. Installing it clears the
 * earlier plans and counters and points the engine's platform pointer here; a test then arms
 * plans, runs engine code and reads the counters. A call with a fault point counts itself in
 * fails(), which compares that count with the operation's plan, and goes on to the native platform
 * unless it is to fail. Plans, counters and virtual time are file-wide state, so they last until
 * the next clear or install.
 */
#include "tests/support/fault_platform.h"

#include <atomic>
#include <cstddef>

namespace {

// Sizes the plan, counter and name arrays, which are all indexed by the FaultOp value itself.
constexpr std::size_t OP_COUNT = static_cast<std::size_t>(FaultOp::COUNT);
constexpr std::uint32_t ACCESS_DENIED_ERROR = 5;

// One plan per operation, so arming an operation again replaces its earlier plan. A zeroed plan is
// inactive and lets the calls through.
struct FaultPlan {
  bool active;
  unsigned fire_at;  // call number since install that fails first
  bool repeat;
  LockResult lock_answer;  // lock_range only
  std::size_t kept;        // write_at only: bytes written before the failure
};

// Half-open, so a read that ends exactly at start, or begins exactly at end, does not touch the
// range.
struct ByteRange {
  std::uint64_t start, end;  // end excluded; empty when start == end
};

// Read without a lock by whichever thread makes a call, so arm plans while no engine thread is
// running.
FaultPlan plans[OP_COUNT];
// Works beside the READ_AT plan: it depends on the offset read and not on the call number, and
// stays until the plans are cleared.
ByteRange unreadable;  // read_at fails on any read that overlaps it
// Atomic: the report reads a file's blocks from several threads at once.
std::atomic<unsigned> seen[OP_COUNT];
// Counts the failures actually delivered, so a test can tell a plan that was reached from one that
// never fired.
std::atomic<unsigned> fired[OP_COUNT];
bool virtual_time = false;
// Kept in microseconds so that pauses shorter than a millisecond add up: three of 400 us give
// 1200, which reads as 1 ms.
std::uint64_t virtual_now_us = 0;
bool fixed_clock = false;
ClockReading clock_reading;

// Names the native table directly. Going through the platform pointer would come back to this
// table while it is installed and recurse without end.
const PlatformOps& real() { return NATIVE_PLATFORM; }

// Counts the call and says whether it is to fail.
bool fails(FaultOp op) {
  const std::size_t index = static_cast<std::size_t>(op);
  // The increment and the read are one atomic step, so each concurrent call gets its own number
  // and a single-shot plan fires for exactly one of them.
  const unsigned call = ++seen[index];
  const FaultPlan& plan = plans[index];
  // With fire_at 3, a single-shot plan fails call 3 alone, while a repeating one fails 3, 4, 5 and
  // so on. Calls are counted even with no active plan, which lets calls_seen() serve as a plain
  // call counter.
  if (!plan.active || call < plan.fire_at || (!plan.repeat && call != plan.fire_at)) return false;
  ++fired[index];
  return true;
}

int open_existing(const char* path, OpenMode mode, const SecurityAttributes* attributes,
                  FileHandle* handle) {
  if (fails(FaultOp::OPEN_EXISTING)) {
    *handle = INVALID_FILE;
    return FILE_FAILED;
  }
  return real().open_existing(path, mode, attributes, handle);
}

// Has no fault point, as with the other plain forwards below: these calls are neither counted nor
// failed.
int open_regular(const char* path, bool writable, FileHandle* handle, FileKind* kind) {
  return real().open_regular(path, writable, handle, kind);
}

int open_in_place(const char* path, std::FILE** stream, FileKind* kind) {
  return real().open_in_place(path, stream, kind);
}

int create_new(const char* path, OpenMode mode, const SecurityAttributes* attributes,
               FileHandle* handle, bool* found_existing) {
  // found_existing is cleared as well, so the caller sees a plain failure to create and not a file
  // that was already there.
  if (fails(FaultOp::CREATE_NEW)) {
    *handle = INVALID_FILE;
    *found_existing = false;
    return FILE_FAILED;
  }
  return real().create_new(path, mode, attributes, handle, found_existing);
}

int publish_created(FileHandle handle) {
  return fails(FaultOp::PUBLISH_CREATED) ? FILE_FAILED : real().publish_created(handle);
}

int read_at(FileHandle handle, std::uint64_t offset, void* bytes, std::size_t size,
            std::size_t* got) {
  bool failing = fails(FaultOp::READ_AT);
  // Tested only if the plan did not already fail the call, so one failed read adds one to the
  // fired count. The cleared range {0, 0} matches nothing, because no unsigned offset is below 0.
  if (!failing && offset < unreadable.end && offset + size > unreadable.start) {
    ++fired[static_cast<std::size_t>(FaultOp::READ_AT)];
    failing = true;
  }
  if (failing) {
    *got = 0;
    return FILE_FAILED;
  }
  return real().read_at(handle, offset, bytes, size, got);
}

int write_at(FileHandle handle, std::uint64_t offset, const void* bytes, std::size_t size) {
  if (!fails(FaultOp::WRITE_AT)) return real().write_at(handle, offset, bytes, size);
  const std::size_t kept = plans[static_cast<std::size_t>(FaultOp::WRITE_AT)].kept;
  // Stores the first part of the data before failing, as a write cut short would. With kept 10, a
  // 4-byte write lands whole and a 50-byte one leaves 10 bytes, yet both report failure. The
  // native result is dropped because the answer is a failure either way.
  if (kept > 0) (void)real().write_at(handle, offset, bytes, kept < size ? kept : size);
  return FILE_FAILED;
}

int append_bytes(FileHandle handle, const void* bytes, std::size_t size) {
  return fails(FaultOp::APPEND_BYTES) ? FILE_FAILED : real().append_bytes(handle, bytes, size);
}

int seek(FileHandle handle, SeekOrigin origin, std::uint64_t offset, std::uint64_t current,
         std::uint64_t* position) {
  return fails(FaultOp::SEEK) ? FILE_FAILED
                              : real().seek(handle, origin, offset, current, position);
}

int flush_file(FileHandle handle) {
  return fails(FaultOp::FLUSH_FILE) ? FILE_FAILED : real().flush_file(handle);
}

int truncate_file(FileHandle handle, std::uint64_t length) {
  return fails(FaultOp::TRUNCATE_FILE) ? FILE_FAILED : real().truncate_file(handle, length);
}

LockResult lock_range(FileHandle handle, std::uint64_t offset, std::uint64_t length) {
  // The answer comes from the plan, since a busy lock, an unsupported one and a failed one are
  // different results to the caller. The native lock is not taken in any of these cases.
  if (fails(FaultOp::LOCK_RANGE)) {
    return plans[static_cast<std::size_t>(FaultOp::LOCK_RANGE)].lock_answer;
  }
  return real().lock_range(handle, offset, length);
}

// Every busy lock is waited for as on a shared file system, so that planned
// answers and virtual time alone decide a wait.
LockResult wait_for_range(FileHandle, std::uint64_t, std::uint64_t, bool* waited) {
  *waited = false;
  // Returned at once, without asking the native platform or counting a call. A caller that retries
  // has to pause between tries, and those pauses are what move virtual time on.
  return LockResult::LOCK_BUSY;
}

int unlock_range(FileHandle handle, std::uint64_t offset, std::uint64_t length) {
  // A planned failure skips the native unlock, so the range really stays locked.
  return fails(FaultOp::UNLOCK_RANGE) ? FILE_FAILED : real().unlock_range(handle, offset, length);
}

int close_file(FileHandle handle) {
  // A planned failure skips the native close, so the handle really stays open.
  return fails(FaultOp::CLOSE_FILE) ? FILE_FAILED : real().close_file(handle);
}

MoveResult move_aside(FileHandle handle, const char* path, const char* new_path) {
  // The native move is not tried on a planned failure, so the file keeps its name.
  return fails(FaultOp::MOVE_ASIDE) ? MoveResult::MOVE_FAILED
                                    : real().move_aside(handle, path, new_path);
}

int open_process_token(TokenHandle* token) {
  return fails(FaultOp::OPEN_PROCESS_TOKEN) ? FILE_FAILED : real().open_process_token(token);
}

int get_token_user(TokenHandle token, void* buffer, std::uint32_t capacity, std::uint32_t* needed,
                   std::uint32_t* error) {
  // Sets the error code too, because the caller receives the reason through it; needed is left
  // untouched.
  if (fails(FaultOp::GET_TOKEN_USER)) {
    *error = ACCESS_DENIED_ERROR;
    return FILE_FAILED;
  }
  return real().get_token_user(token, buffer, capacity, needed, error);
}

Sid* token_user_sid(const void* token_user) { return real().token_user_sid(token_user); }

int allocate_and_initialize_sid(const SidAuthority* authority, std::uint32_t rid, Sid** sid) {
  if (fails(FaultOp::ALLOCATE_AND_INITIALIZE_SID)) {
    *sid = nullptr;
    return FILE_FAILED;
  }
  return real().allocate_and_initialize_sid(authority, rid, sid);
}

void free_sid(Sid* sid) { real().free_sid(sid); }

std::uint32_t get_length_sid(const Sid* sid) { return real().get_length_sid(sid); }

int copy_sid(std::uint32_t length, Sid* destination, const Sid* source) {
  return fails(FaultOp::COPY_SID) ? FILE_FAILED : real().copy_sid(length, destination, source);
}

int initialize_access_list(AccessList* list, std::uint32_t size, std::uint8_t revision) {
  return fails(FaultOp::INITIALIZE_ACCESS_LIST)
             ? FILE_FAILED
             : real().initialize_access_list(list, size, revision);
}

int add_access_allowed(AccessList* list, std::uint8_t revision, std::uint32_t mask,
                       const Sid* sid) {
  return fails(FaultOp::ADD_ACCESS_ALLOWED) ? FILE_FAILED
                                            : real().add_access_allowed(list, revision, mask, sid);
}

int initialize_descriptor(SecurityDescriptor* descriptor, std::uint32_t revision) {
  return fails(FaultOp::INITIALIZE_DESCRIPTOR) ? FILE_FAILED
                                               : real().initialize_descriptor(descriptor, revision);
}

int set_descriptor_access_list(SecurityDescriptor* descriptor, bool present, AccessList* list,
                               bool defaulted) {
  return fails(FaultOp::SET_DESCRIPTOR_ACCESS_LIST)
             ? FILE_FAILED
             : real().set_descriptor_access_list(descriptor, present, list, defaulted);
}

void* allocate(std::size_t size) {
  return fails(FaultOp::ALLOCATE) ? nullptr : real().allocate(size);
}

void release(void* block) { real().release(block); }

// Independent of virtual time: a fixed reading stays the same however long the code pauses.
ClockReading read_clock() { return fixed_clock ? clock_reading : real().read_clock(); }

std::uint64_t monotonic_ms() {
  return virtual_time ? virtual_now_us / 1000 : real().monotonic_ms();
}

void pause_ms(unsigned milliseconds) {
  if (virtual_time) {
    // The unsigned long long factor widens the product: 5,000,000 ms is 5,000,000,000 us, which
    // does not fit in 32 bits.
    virtual_now_us += 1000ull * milliseconds;
  } else {
    real().pause_ms(milliseconds);
  }
}

void pause_us(unsigned microseconds) {
  if (virtual_time) {
    virtual_now_us += microseconds;
  } else {
    real().pause_us(microseconds);
  }
}

const char* get_environment(const char* name) { return real().get_environment(name); }

std::size_t read_input(void* bytes, std::size_t size) {
  return fails(FaultOp::READ_INPUT) ? 0 : real().read_input(bytes, size);
}

void write_output(const void* bytes, std::size_t size) {
  // The function returns nothing, so a planned failure shows only as bytes missing from the
  // output.
  if (!fails(FaultOp::WRITE_OUTPUT)) real().write_output(bytes, size);
}

int list_folder(const char* folder, FolderEntryVisitor* visit, void* context) {
  return real().list_folder(folder, visit, context);
}

int make_folder(const char* path, bool* created) { return real().make_folder(path, created); }
int remove_empty_folder(const char* path) { return real().remove_empty_folder(path); }
int create_exclusive(const char* path, FileHandle* handle) {
  return real().create_exclusive(path, handle);
}
MoveResult rename_entry(const char* path, const char* new_path) {
  return real().rename_entry(path, new_path);
}
int remove_entry(const char* path) { return real().remove_entry(path); }
int flush_folder(const char* path) { return real().flush_folder(path); }
FileKind entry_kind(const char* path) { return real().entry_kind(path); }
bool folder_is_shared(const char* path) { return real().folder_is_shared(path); }
int full_path(const char* path, char* out, std::size_t size) {
  return real().full_path(path, out, size);
}

int read_small_file(const char* path, void* bytes, std::size_t size, std::size_t* got) {
  return real().read_small_file(path, bytes, size, got);
}

void write_diagnostic(const char* line) { real().write_diagnostic(line); }
bool standard_error_is_terminal() { return real().standard_error_is_terminal(); }

int start_thread(const ThreadStart* start, ThreadHandle* thread) {
  // No thread exists after a planned failure and the handle is not set, so there is nothing to
  // join.
  if (fails(FaultOp::START_THREAD)) return FILE_FAILED;
  return real().start_thread(start, thread);
}

void join_thread(ThreadHandle thread) { real().join_thread(thread); }

unsigned processor_count() { return real().processor_count(); }

// The parameter seen hides the call counter array of the same name; here it is the word's value,
// passed on to the native wait.
void wait_for_word(const std::atomic<std::uint32_t>* word, std::uint32_t seen) {
  real().wait_for_word(word, seen);
}

void wake_word(std::atomic<std::uint32_t>* word) { real().wake_word(word); }

// Indexed by FaultOp, so the order must follow the enumerators. A name left out at the end would
// compile and leave a null pointer in its place.
constexpr const char* OP_NAMES[OP_COUNT] = {
    "open_existing",
    "create_new",
    "publish_created",
    "read_at",
    "write_at",
    "append_bytes",
    "seek",
    "flush_file",
    "truncate_file",
    "lock_range",
    "unlock_range",
    "close_file",
    "move_aside",
    "open_process_token",
    "get_token_user",
    "allocate_and_initialize_sid",
    "copy_sid",
    "initialize_access_list",
    "add_access_allowed",
    "initialize_descriptor",
    "set_descriptor_access_list",
    "allocate",
    "read_input",
    "write_output",
    "start_thread",
};

void set_plan(FaultOp op, unsigned call, FaultRepeat repeat, LockResult lock_answer,
              std::size_t kept = 0) {
  const std::size_t index = static_cast<std::size_t>(op);
  // Counts from the moment of planning: after 4 calls, call 1 gives fire_at 5, the very next one.
  // Call 0 leaves the plan inactive, which disarms the operation.
  plans[index] = {call > 0, seen[index] + call, repeat == FaultRepeat::FROM_THEN_ON, lock_answer,
                  kept};
}

}  // namespace

// An entry omitted here would be left at its default without a compile error, so a new platform
// operation needs a line in this table, in the order the struct declares its members.
const PlatformOps FAULT_PLATFORM = {
    .open_existing = open_existing,
    .open_regular = open_regular,
    .open_in_place = open_in_place,
    .create_new = create_new,
    .publish_created = publish_created,
    .read_at = read_at,
    .write_at = write_at,
    .append_bytes = append_bytes,
    .seek = seek,
    .flush_file = flush_file,
    .truncate_file = truncate_file,
    .lock_range = lock_range,
    .wait_for_range = wait_for_range,
    .unlock_range = unlock_range,
    .close_file = close_file,
    .move_aside = move_aside,
    .open_process_token = open_process_token,
    .get_token_user = get_token_user,
    .token_user_sid = token_user_sid,
    .allocate_and_initialize_sid = allocate_and_initialize_sid,
    .free_sid = free_sid,
    .get_length_sid = get_length_sid,
    .copy_sid = copy_sid,
    .initialize_access_list = initialize_access_list,
    .add_access_allowed = add_access_allowed,
    .initialize_descriptor = initialize_descriptor,
    .set_descriptor_access_list = set_descriptor_access_list,
    .allocate = allocate,
    .release = release,
    .read_clock = read_clock,
    .monotonic_ms = monotonic_ms,
    .pause_ms = pause_ms,
    .pause_us = pause_us,
    .get_environment = get_environment,
    .read_input = read_input,
    .write_output = write_output,
    .write_diagnostic = write_diagnostic,
    .list_folder = list_folder,
    .make_folder = make_folder,
    .remove_empty_folder = remove_empty_folder,
    .create_exclusive = create_exclusive,
    .rename_entry = rename_entry,
    .remove_entry = remove_entry,
    .flush_folder = flush_folder,
    .entry_kind = entry_kind,
    .folder_is_shared = folder_is_shared,
    .full_path = full_path,
    .read_small_file = read_small_file,
    .standard_error_is_terminal = standard_error_is_terminal,
    .start_thread = start_thread,
    .join_thread = join_thread,
    .processor_count = processor_count,
    .wait_for_word = wait_for_word,
    .wake_word = wake_word,
};

// Resets everything before the table goes live, so plans, virtual time and a fixed clock must be
// set after this call or they are lost.
void install_fault_platform() {
  clear_fault_plans();
  virtual_time = false;
  virtual_now_us = 0;
  fixed_clock = false;
  platform = &FAULT_PLATFORM;
}

// Only switches the pointer; the counters keep their values and can still be read afterwards.
void restore_native_platform() { platform = &NATIVE_PLATFORM; }

void plan_fault(FaultOp op, unsigned call, FaultRepeat repeat) {
  // LOCK_FAILED matters only when op is LOCK_RANGE; the other operations ignore it. For WRITE_AT
  // the kept count defaults to 0, so nothing is written.
  set_plan(op, call, repeat, LockResult::LOCK_FAILED);
}

void plan_lock_busy(unsigned call, FaultRepeat repeat) {
  set_plan(FaultOp::LOCK_RANGE, call, repeat, LockResult::LOCK_BUSY);
}

void plan_lock_unsupported(unsigned call, FaultRepeat repeat) {
  set_plan(FaultOp::LOCK_RANGE, call, repeat, LockResult::LOCK_UNSUPPORTED);
}

void plan_short_write(unsigned call, std::size_t kept, FaultRepeat repeat) {
  set_plan(FaultOp::WRITE_AT, call, repeat, LockResult::LOCK_FAILED, kept);
}

void plan_unreadable_record(std::uint64_t data_start, std::uint64_t record_length,
                            std::uint32_t record) {
  // Records are numbered from 1. With data_start 100 and record_length 50, record 2 covers bytes
  // 150 to 199. The 64-bit one keeps the whole product in 64 bits, for records far into a large
  // file.
  const std::uint64_t start = data_start + (record - std::uint64_t{1}) * record_length;
  unreadable = {start, start + record_length};
}

// Leaves virtual time and the fixed clock as they are; only installing the platform turns those
// off.
void clear_fault_plans() {
  unreadable = {};
  for (std::size_t i = 0; i < OP_COUNT; ++i) {
    plans[i] = {};
    seen[i] = 0;
    fired[i] = 0;
  }
}

unsigned calls_seen(FaultOp op) { return seen[static_cast<std::size_t>(op)]; }

unsigned faults_fired(FaultOp op) { return fired[static_cast<std::size_t>(op)]; }

unsigned faults_fired_total() {
  unsigned total = 0;
  // Includes reads failed by the unreadable range, since those are counted under READ_AT.
  for (unsigned count : fired) total += count;
  return total;
}

void use_virtual_time() {
  // Restarts from zero on each call, so virtual_time_ms() gives the time paused since the latest
  // one.
  virtual_time = true;
  virtual_now_us = 0;
}

std::uint64_t virtual_time_ms() { return virtual_now_us / 1000; }
std::uint64_t virtual_time_us() { return virtual_now_us; }

void set_fixed_clock(const ClockReading& reading) {
  clock_reading = reading;
  fixed_clock = true;
}

const char* fault_op_name(FaultOp op) { return OP_NAMES[static_cast<std::size_t>(op)]; }
