// The build without libmaxminddb: no database ever opens.
#include "platform/geoip.h"
#include "platform/platform.h"

bool geoip_available() { return false; }
int open_geoip(const char*) { return FILE_FAILED; }
GeoResult lookup_country(const unsigned char*, bool, GeoCountry*) { return GeoResult::FAILED; }
void close_geoip() {}
