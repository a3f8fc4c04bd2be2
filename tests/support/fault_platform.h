// A platform table for tests: it passes every call to NATIVE_PLATFORM except
// those a plan tells it to fail, and counts the calls it saw and the faults it
// fired, so a test can show that its fault really happened.
//
//   install_fault_platform();                       // platform = &FAULT_PLATFORM
//   plan_fault(FaultOp::WRITE_AT, 2);               // the 2nd write_at fails, once
//   plan_fault(FaultOp::FLUSH_FILE, 1, FaultRepeat::FROM_THEN_ON);
//   plan_lock_busy(1, FaultRepeat::FROM_THEN_ON);   // lock_range answers LOCK_BUSY
//   plan_short_write(1, 51);                        // the 1st write_at stores 51 bytes, fails
//   plan_unreadable_record(257, 219, 2);            // every read_at touching record 2 fails
//   ... run the engine ...
//   EXPECT_EQ(faults_fired(FaultOp::WRITE_AT), 1u);
//   restore_native_platform();
//
// A plan numbers the calls of its operation from 1, the first call after the
// plan was made; calls_seen counts from the last install or clear_fault_plans().
// A failed call does not reach the real table (a failed close_file leaves the
// file open); it answers the operation's failure: FILE_FAILED, an INVALID_FILE
// handle, LOCK_FAILED (or LOCK_BUSY when planned so), MOVE_FAILED from
// move_aside, a null block from allocate, an error other than "insufficient
// buffer" from get_token_user, 0 bytes from read_input, nothing written by
// write_output, no thread from start_thread.
//
// With use_virtual_time(), monotonic_ms starts at 0 and pause_ms and pause_us advance it
// instead of sleeping, so lock waits run their full bound at once.
// set_fixed_clock() makes read_clock answer one reading.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

enum class FaultOp : unsigned {
  OPEN_EXISTING,
  CREATE_NEW,
  PUBLISH_CREATED,
  READ_AT,
  WRITE_AT,
  APPEND_BYTES,
  SEEK,
  FLUSH_FILE,
  TRUNCATE_FILE,
  LOCK_RANGE,
  UNLOCK_RANGE,
  CLOSE_FILE,
  MOVE_ASIDE,
  OPEN_PROCESS_TOKEN,
  GET_TOKEN_USER,
  ALLOCATE_AND_INITIALIZE_SID,
  COPY_SID,
  INITIALIZE_ACCESS_LIST,
  ADD_ACCESS_ALLOWED,
  INITIALIZE_DESCRIPTOR,
  SET_DESCRIPTOR_ACCESS_LIST,
  ALLOCATE,
  READ_INPUT,
  WRITE_OUTPUT,
  START_THREAD,
  COUNT,
};

enum class FaultRepeat { ONCE, FROM_THEN_ON };

extern const PlatformOps FAULT_PLATFORM;

// Points `platform` at FAULT_PLATFORM with no plans, zero counts, real time
// and the real clock.
void install_fault_platform();
// Points `platform` back at NATIVE_PLATFORM.
void restore_native_platform();

// Call number `call` of op, counted from now (1 = the next call), fails; with FROM_THEN_ON every
// later call fails too. One plan per operation: a new plan replaces the old.
void plan_fault(FaultOp op, unsigned call, FaultRepeat repeat = FaultRepeat::ONCE);
// The same for lock_range, answering LOCK_BUSY instead of LOCK_FAILED.
void plan_lock_busy(unsigned call, FaultRepeat repeat = FaultRepeat::ONCE);
// The same, answering LOCK_UNSUPPORTED (a file system whose locks other open files do not see).
void plan_lock_unsupported(unsigned call, FaultRepeat repeat = FaultRepeat::ONCE);
// The same for write_at, which first writes the leading `kept` bytes for real,
// as a full disk takes part of a write before it refuses the rest.
void plan_short_write(unsigned call, std::size_t kept, FaultRepeat repeat = FaultRepeat::ONCE);
// Every read_at whose bytes overlap record `record` (from 1) fails and counts as a
// fired read_at fault, whatever its call number; records start at data_start,
// one every record_length bytes. It stands beside any call plan of read_at.
void plan_unreadable_record(std::uint64_t data_start, std::uint64_t record_length,
                            std::uint32_t record);
// Drops every plan and sets every count to zero.
void clear_fault_plans();

unsigned calls_seen(FaultOp op);
unsigned faults_fired(FaultOp op);
unsigned faults_fired_total();

void use_virtual_time();
std::uint64_t virtual_time_ms();
std::uint64_t virtual_time_us();
void set_fixed_clock(const ClockReading& reading);

// The name of an operation, for test names and messages.
const char* fault_op_name(FaultOp op);
