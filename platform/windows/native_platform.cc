// The table the engine uses on Windows.
#include "platform/windows/windows_internal.h"

// Binds the engine's table of platform operations to the functions in namespace windows: files and
// locks, the security steps, memory, time, the process streams and folder listing. A call made
// through the table reaches Windows by these entries. The table is constant, so a different set of
// operations needs a copy of it. Designated initializers must follow the order in which
// PlatformOps declares its members.
const PlatformOps NATIVE_PLATFORM = {
    .open_existing = windows::open_existing,
    .create_new = windows::create_new,
    .publish_created = windows::publish_created,
    .read_at = windows::read_at,
    .write_at = windows::write_at,
    .append_bytes = windows::append_bytes,
    .seek = windows::seek,
    .flush_file = windows::flush_file,
    .truncate_file = windows::truncate_file,
    .lock_range = windows::lock_range,
    .unlock_range = windows::unlock_range,
    .close_file = windows::close_file,
    .open_process_token = windows::open_process_token,
    .get_token_user = windows::get_token_user,
    .token_user_sid = windows::token_user_sid,
    .allocate_and_initialize_sid = windows::allocate_and_initialize_sid,
    .free_sid = windows::free_sid,
    .get_length_sid = windows::get_length_sid,
    .copy_sid = windows::copy_sid,
    .initialize_access_list = windows::initialize_access_list,
    .add_access_allowed = windows::add_access_allowed,
    .initialize_descriptor = windows::initialize_descriptor,
    .set_descriptor_access_list = windows::set_descriptor_access_list,
    .allocate = windows::allocate,
    .release = windows::release,
    .read_clock = windows::read_clock,
    .monotonic_ms = windows::monotonic_ms,
    .pause_ms = windows::pause_ms,
    .get_environment = windows::get_environment,
    .read_input = windows::read_input,
    .write_output = windows::write_output,
    .list_folder = windows::list_folder,
};

// The pointer, unlike the table, can change: FastCGI serving aims it at a copy and later puts the
// old value back.
const PlatformOps* platform = &NATIVE_PLATFORM;
