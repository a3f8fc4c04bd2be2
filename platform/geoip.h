// Countries of addresses from a MaxMind DB file (.mmdb), through libmaxminddb
// where the build found it. One database open at a time, for one report.
#pragma once

#include <cstddef>

constexpr std::size_t COUNTRY_NAME_SIZE = 48;
struct GeoCountry {
  char code[3];                   // ISO 3166 alpha-2, as the database gives it
  char name[COUNTRY_NAME_SIZE];   // its English name, cut to fit; may be empty
};
enum class GeoResult { FOUND, NOT_FOUND, FAILED };

// False where the build has no country lookup.
[[nodiscard]] bool geoip_available();
// FILE_OK, or FILE_FAILED when the file is missing or not a MaxMind DB.
[[nodiscard]] int open_geoip(const char* path);
// address: 4 bytes (ipv4) or 16, in network order.
[[nodiscard]] GeoResult lookup_country(const unsigned char* address, bool ipv4, GeoCountry* out);
void close_geoip();
