// What the report makes of a visit's address beyond its text: whether the
// owner asked to leave it out, and its country in the MaxMind DB given. Each
// distinct address is worked out once and remembered by its hash.
// Internal to engine/report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr std::size_t MAX_EXCLUSIONS = 64;
constexpr std::size_t COUNTRY_SLOTS = 26 * 26;
constexpr std::uint16_t NO_COUNTRY = COUNTRY_SLOTS;  // not in the database, or no address

struct AddressFact {
  bool excluded;
  std::uint16_t country;  // a slot, or NO_COUNTRY
};

void reset_address_facts();
// Addresses or CIDR blocks, separated by commas or blanks; false (and the
// offending one in error) when one is neither.
[[nodiscard]] bool add_exclusions(std::string_view list, char* error, std::size_t error_size);
[[nodiscard]] std::size_t exclusion_count();
[[nodiscard]] std::string_view exclusion_text(std::size_t index);
// False where the build has no country lookup (libmaxminddb was missing).
[[nodiscard]] bool geoip_built();
// Opens the database for this report; false when it will not open.
[[nodiscard]] bool use_country_database(const char* path);
// True once a database was opened for this report, until the next reset.
[[nodiscard]] bool countries_counted();
// True when any address needs working out (exclusions or countries).
[[nodiscard]] bool address_facts_wanted();
[[nodiscard]] AddressFact fact_of(std::string_view address, std::uint64_t address_hash);
void finish_address_facts();  // closes the database

struct CountryEntry {
  std::string_view code, name;
  std::uint64_t visits;
};
void count_country(std::uint16_t country);
// Countries with visits, most first (ties by code); returns how many (at most COUNTRY_SLOTS).
std::size_t country_entries(CountryEntry* out);
[[nodiscard]] std::uint64_t visits_without_country();
