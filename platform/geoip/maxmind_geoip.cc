// The country lookup over libmaxminddb: sockaddr built from the parsed bytes,
// so no lookup resolves a name; the country's code and English name copied out.
#include <maxminddb.h>
#include <netinet/in.h>

#include <cstring>

#include "platform/geoip.h"
#include "platform/platform.h"

namespace {

// Holds a usable database only while database_open is true. Nothing here locks either variable, so
// callers must not open, close and look up at the same time.
MMDB_s database;
bool database_open = false;

void copy_string(const MMDB_entry_data_s& data, char* out, std::size_t size) {
  // The library's strings carry no terminating null, so the length comes from data_size. A 60-byte
  // name going into 48 bytes keeps 47 and the null, and the cut may fall inside a UTF-8 character.
  const std::size_t length = data.data_size < size - 1 ? data.data_size : size - 1;
  std::memcpy(out, data.utf8_string, length);
  out[length] = '\0';
}

}  // namespace

bool geoip_available() { return true; }

int open_geoip(const char* path) {
  // Opening over a database still in use would lose its mapping. After a failed open none is open,
  // not even the earlier one.
  close_geoip();
  if (MMDB_open(path, MMDB_MODE_MMAP, &database) != MMDB_SUCCESS) return FILE_FAILED;
  database_open = true;
  return FILE_OK;
}

GeoResult lookup_country(const unsigned char* address, bool ipv4, GeoCountry* out) {
  if (!database_open) return GeoResult::FAILED;
  sockaddr_in v4 = {};
  sockaddr_in6 v6 = {};
  const sockaddr* socket_address;
  if (ipv4) {
    v4.sin_family = AF_INET;
    std::memcpy(&v4.sin_addr, address, 4);
    socket_address = reinterpret_cast<const sockaddr*>(&v4);
  } else {
    v6.sin6_family = AF_INET6;
    std::memcpy(&v6.sin6_addr, address, 16);
    socket_address = reinterpret_cast<const sockaddr*>(&v6);
  }
  int error = MMDB_SUCCESS;
  MMDB_lookup_result_s result = MMDB_lookup_sockaddr(&database, socket_address, &error);
  // An IPv6 address looked up in an IPv4-only database ends here as FAILED, not as NOT_FOUND.
  if (error != MMDB_SUCCESS) return GeoResult::FAILED;
  if (!result.found_entry) return GeoResult::NOT_FOUND;
  MMDB_entry_data_s code;
  // An entry without a two-byte country code counts as not found, and out stays untouched.
  if (MMDB_get_value(&result.entry, &code, "country", "iso_code", nullptr) != MMDB_SUCCESS ||
      !code.has_data || code.type != MMDB_DATA_TYPE_UTF8_STRING || code.data_size != 2) {
    return GeoResult::NOT_FOUND;
  }
  copy_string(code, out->code, sizeof out->code);
  MMDB_entry_data_s name;
  // Emptied first, since a missing English name still answers FOUND.
  out->name[0] = '\0';
  if (MMDB_get_value(&result.entry, &name, "country", "names", "en", nullptr) == MMDB_SUCCESS &&
      name.has_data && name.type == MMDB_DATA_TYPE_UTF8_STRING) {
    copy_string(name, out->name, sizeof out->name);
  }
  return GeoResult::FOUND;
}

void close_geoip() {
  if (database_open) MMDB_close(&database);
  database_open = false;
}
