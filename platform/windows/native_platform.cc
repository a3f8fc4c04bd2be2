// The table the engine uses on Windows.
#include "platform/windows/windows_internal.h"

const PlatformOps NATIVE_PLATFORM = {
    windows::open_existing,
    windows::create_new,
    windows::publish_created,
    windows::read_at,
    windows::write_at,
    windows::append_bytes,
    windows::seek,
    windows::flush_file,
    windows::lock_range,
    windows::unlock_range,
    windows::close_file,
    windows::open_process_token,
    windows::get_token_user,
    windows::token_user_sid,
    windows::allocate_and_initialize_sid,
    windows::free_sid,
    windows::get_length_sid,
    windows::copy_sid,
    windows::initialize_access_list,
    windows::add_access_allowed,
    windows::initialize_descriptor,
    windows::set_descriptor_access_list,
    windows::allocate,
    windows::release,
    windows::read_clock,
    windows::monotonic_ms,
    windows::pause_ms,
    windows::get_environment,
    windows::read_input,
    windows::write_output,
};

const PlatformOps* platform = &NATIVE_PLATFORM;
