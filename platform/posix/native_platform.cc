// The table the engine uses on POSIX systems.
#include "platform/posix/posix_internal.h"

const PlatformOps NATIVE_PLATFORM = {
    posix::open_existing,
    posix::create_new,
    posix::publish_created,
    posix::read_at,
    posix::write_at,
    posix::append_bytes,
    posix::seek,
    posix::flush_file,
    posix::lock_range,
    posix::unlock_range,
    posix::close_file,
    posix::open_process_token,
    posix::get_token_user,
    posix::token_user_sid,
    posix::allocate_and_initialize_sid,
    posix::free_sid,
    posix::get_length_sid,
    posix::copy_sid,
    posix::initialize_access_list,
    posix::add_access_allowed,
    posix::initialize_descriptor,
    posix::set_descriptor_access_list,
    posix::allocate,
    posix::release,
    posix::read_clock,
    posix::monotonic_ms,
    posix::pause_ms,
    posix::get_environment,
    posix::read_input,
    posix::write_output,
};

const PlatformOps* platform = &NATIVE_PLATFORM;
