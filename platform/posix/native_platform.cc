// The table the engine uses on POSIX systems.
#include "platform/posix/posix_internal.h"

// The designators follow the order of the members in PlatformOps, as C++ requires, so a new entry
// goes at its member's place. Each function must have exactly the signature of its member's
// function type, or the table does not compile. The extern declaration in platform.h gives this
// const object external linkage.
const PlatformOps NATIVE_PLATFORM = {
    .open_existing = posix::open_existing,
    .create_new = posix::create_new,
    .publish_created = posix::publish_created,
    .read_at = posix::read_at,
    .write_at = posix::write_at,
    .append_bytes = posix::append_bytes,
    .seek = posix::seek,
    .flush_file = posix::flush_file,
    .truncate_file = posix::truncate_file,
    .lock_range = posix::lock_range,
    .unlock_range = posix::unlock_range,
    .close_file = posix::close_file,
    .open_process_token = posix::open_process_token,
    .get_token_user = posix::get_token_user,
    .token_user_sid = posix::token_user_sid,
    .allocate_and_initialize_sid = posix::allocate_and_initialize_sid,
    .free_sid = posix::free_sid,
    .get_length_sid = posix::get_length_sid,
    .copy_sid = posix::copy_sid,
    .initialize_access_list = posix::initialize_access_list,
    .add_access_allowed = posix::add_access_allowed,
    .initialize_descriptor = posix::initialize_descriptor,
    .set_descriptor_access_list = posix::set_descriptor_access_list,
    .allocate = posix::allocate,
    .release = posix::release,
    .read_clock = posix::read_clock,
    .monotonic_ms = posix::monotonic_ms,
    .pause_ms = posix::pause_ms,
    .get_environment = posix::get_environment,
    .read_input = posix::read_input,
    .write_output = posix::write_output,
    .list_folder = posix::list_folder,
};

// The pointer can change but the entries behind it cannot, so a test replaces the whole table. It
// is a plain pointer, not an atomic one: swap it while no other thread is using it.
const PlatformOps* platform = &NATIVE_PLATFORM;
