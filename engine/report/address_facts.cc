/*
 * Turns an address text and its hash into two facts, excluded or not and a country slot, and
 * tallies visits per country. All state is file-wide and serves one report: a reset comes first,
 * then the exclusions and the database, then the lookups and counts. Remembered facts are not
 * worked out again when the exclusions or the database change, so both must be in place before the
 * first lookup. Closing the database keeps names and tallies readable until the next reset.
 */
#include "engine/report/address_facts.h"

#include <cstdio>
#include <cstring>

#include "engine/report/ip_address.h"
#include "platform/geoip.h"
#include "platform/platform.h"

namespace {

constexpr std::size_t RULE_TEXT_SIZE = 48;
// Entry i of texts is the text that rule i was parsed from; both are filled up to count.
struct Exclusions {
  AddressRule rules[MAX_EXCLUSIONS];
  char texts[MAX_EXCLUSIONS][RULE_TEXT_SIZE];
  std::size_t count;
};
Exclusions exclusions;

// The extra last place in visits is indexed by NO_COUNTRY. Closing the database clears open but
// leaves counted set.
struct Countries {
  char names[COUNTRY_SLOTS][COUNTRY_NAME_SIZE];
  std::uint64_t visits[COUNTRY_SLOTS + 1];
  bool open, counted;
};
Countries countries;

// Direct-mapped by the address hash: a collision only works an address out again.
constexpr std::size_t CACHE_SLOTS = std::size_t{1} << 16;
struct CachedFact {
  std::uint64_t hash;
  AddressFact fact;
  bool used;
};
CachedFact cache[CACHE_SLOTS];
// Whether any slot was filled since the last reset: a report that works out no
// address never touches (nor pages in) the table.
bool cache_filled = false;

// Backs the code views handed out by country_entries; the pairs have no terminator, so the views
// carry length 2.
char country_codes[COUNTRY_SLOTS][2];

[[nodiscard]] bool separator(char c) { return c == ',' || c == ' ' || c == '\t' || c == '\n'; }

// Two capitals read as a base-26 number: "DE" gives 3 * 26 + 4 = 82. Any other code gives
// NO_COUNTRY.
[[nodiscard]] std::uint16_t country_slot(const GeoCountry& country) {
  const char a = country.code[0], b = country.code[1];
  const auto letter = [](char c) { return c >= 'A' && c <= 'Z'; };
  if (!letter(a) || !letter(b)) return NO_COUNTRY;
  return static_cast<std::uint16_t>((a - 'A') * 26 + (b - 'A'));
}

// A text that does not parse is neither excluded nor given a country.
[[nodiscard]] AddressFact work_out(std::string_view text) {
  AddressFact fact = {false, NO_COUNTRY};
  IpAddress address;
  if (!parse_ip(text, &address)) return fact;
  for (std::size_t i = 0; i < exclusions.count; ++i) {
    if (rule_matches(exclusions.rules[i], address)) fact.excluded = true;
  }
  GeoCountry country;
  if (countries.open && lookup_country(address.bytes, address.ipv4, &country) == GeoResult::FOUND) {
    fact.country = country_slot(country);
    if (fact.country != NO_COUNTRY && countries.names[fact.country][0] == '\0') {
      std::memcpy(countries.names[fact.country], country.name, COUNTRY_NAME_SIZE);
    }
  }
  return fact;
}

}  // namespace

void reset_address_facts() {
  // Must run before the memset below, which would clear open and leave the database unclosed.
  finish_address_facts();
  exclusions.count = 0;
  // Only a report that opened a database writes the table: a first one leaves it untouched.
  if (countries.counted || countries.open) std::memset(&countries, 0, sizeof countries);
  if (cache_filled) {
    for (CachedFact& slot : cache) slot.used = false;
  }
  cache_filled = false;
}

// Rules are appended as they are parsed, so those ahead of a failing one stay. Repeated entries
// each take a place.
bool add_exclusions(std::string_view list, char* error, std::size_t error_size) {
  std::size_t at = 0;
  while (at < list.size()) {
    if (separator(list[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < list.size() && !separator(list[end])) ++end;
    const std::string_view text = list.substr(at, end - at);
    AddressRule rule;
    if (text.size() >= RULE_TEXT_SIZE || !parse_rule(text, &rule)) {
      std::snprintf(error, error_size, "not an address or CIDR block to leave out: %.*s",
                    static_cast<int>(text.size() < 64 ? text.size() : 64), text.data());
      return false;
    }
    if (exclusions.count == MAX_EXCLUSIONS) {
      std::snprintf(error, error_size, "at most %zu addresses or blocks can be left out",
                    MAX_EXCLUSIONS);
      return false;
    }
    exclusions.rules[exclusions.count] = rule;
    std::memcpy(exclusions.texts[exclusions.count], text.data(), text.size());
    exclusions.texts[exclusions.count][text.size()] = '\0';
    ++exclusions.count;
    at = end;
  }
  return true;
}

std::size_t exclusion_count() { return exclusions.count; }
std::string_view exclusion_text(std::size_t index) { return exclusions.texts[index]; }

bool geoip_built() { return geoip_available(); }

bool use_country_database(const char* path) {
  countries.open = countries.counted = open_geoip(path) == FILE_OK;
  return countries.open;
}

bool countries_counted() { return countries.counted; }

bool address_facts_wanted() { return countries.open || exclusions.count > 0; }

AddressFact fact_of(std::string_view address, std::uint64_t address_hash) {
  cache_filled = true;
  CachedFact& slot = cache[address_hash & (CACHE_SLOTS - 1)];
  // The whole hash is compared, since the slot uses its low 16 bits alone: 0x12345 and 0x2345
  // share slot 0x2345 and replace each other.
  if (!slot.used || slot.hash != address_hash) slot = {address_hash, work_out(address), true};
  return slot.fact;
}

void finish_address_facts() {
  if (countries.open) close_geoip();
  countries.open = false;
}

// The slot must be at most NO_COUNTRY, as in a fact from fact_of.
void count_country(std::uint16_t country) { ++countries.visits[country]; }

std::size_t country_entries(CountryEntry* out) {
  std::size_t count = 0;
  for (std::size_t slot = 0; slot < COUNTRY_SLOTS; ++slot) {
    if (countries.visits[slot] == 0) continue;
    country_codes[slot][0] = static_cast<char>('A' + slot / 26);
    country_codes[slot][1] = static_cast<char>('A' + slot % 26);
    const CountryEntry entry = {{country_codes[slot], 2}, countries.names[slot], countries.visits[slot]};
    std::size_t at = count++;
    // Insertion sort with a strict compare, so equal counts stay in slot order, which is code
    // order: AT 5, DE 9, FR 5 comes out as DE, AT, FR.
    while (at > 0 && out[at - 1].visits < entry.visits) {
      out[at] = out[at - 1];
      --at;
    }
    out[at] = entry;
  }
  return count;
}

std::uint64_t visits_without_country() { return countries.visits[NO_COUNTRY]; }
