// Counting each record into the fixed tables of the figures.
#include "engine/report/figures.h"

#include <cstring>

#include "engine/storage/database.h"
#include "profiles/schema.h"

VisitFigures visit_figures;

namespace {

// Where each field starts in a record image: after the flag, in schema order.
struct FieldPlace {
  std::size_t at, width;
};
constexpr FieldPlace field_place(std::size_t field) {
  std::size_t at = 1;
  for (std::size_t i = 0; i < field; ++i) at += VISITOR_SCHEMA[i].width;
  return {at, VISITOR_SCHEMA[field].width};
}

[[nodiscard]] std::string_view raw_field(const unsigned char* image, std::size_t field) {
  const FieldPlace place = field_place(field);
  return {reinterpret_cast<const char*>(image + place.at), place.width};
}

[[nodiscard]] std::string_view field_text(const unsigned char* image, std::size_t field) {
  const FieldPlace place = field_place(field);
  return stored_text(image + place.at, place.width);
}

// Visits bring few distinct browser texts: each is classified once and remembered.
constexpr std::size_t PLATFORM_CACHE_SLOTS = 256;
struct CachedPlatform {
  char text[TEXT_LIMIT];
  std::uint8_t length;  // TEXT_LIMIT + 1: empty slot
  PlatformFamily family;
};
CachedPlatform platform_cache[PLATFORM_CACHE_SLOTS];

// Four neighbouring slots may hold a text, so two common texts never take turns in one.
[[nodiscard]] PlatformFamily cached_platform(std::string_view browser, std::uint64_t hash) {
  constexpr std::size_t WAYS = 4;
  const std::size_t first = hash & (PLATFORM_CACHE_SLOTS - 1);
  std::size_t free_slot = first + (hash >> 32) % WAYS;
  for (std::size_t way = 0; way < WAYS; ++way) {
    CachedPlatform& slot = platform_cache[(first + way) & (PLATFORM_CACHE_SLOTS - 1)];
    if (slot.length == browser.size() && std::memcmp(slot.text, browser.data(), slot.length) == 0) {
      return slot.family;
    }
    if (slot.length > TEXT_LIMIT) free_slot = first + way;
  }
  CachedPlatform& slot = platform_cache[free_slot & (PLATFORM_CACHE_SLOTS - 1)];
  slot.family = classify_platform(browser);
  slot.length = static_cast<std::uint8_t>(browser.size());
  std::memcpy(slot.text, browser.data(), browser.size());
  return slot.family;
}

void count_nonblank(TopField field, std::string_view text) {
  if (!text.empty()) count_text(field, text, hash_text(text));
}

}  // namespace

void reset_figures() {
  std::memset(&visit_figures, 0, sizeof visit_figures);
  visit_figures.first_day = visit_figures.last_day = NO_DAY;
  reset_visitor_set();
  reset_top_counts();
  for (CachedPlatform& slot : platform_cache) slot.length = TEXT_LIMIT + 1;
}

void count_record(const unsigned char* image) {
  VisitFigures& figures = visit_figures;
  if (image[0] == DELETED_FLAG) {
    ++figures.deleted;
    return;
  }
  ++figures.total;
  // Both fill their fields exactly, so the stored bytes need no trimming.
  const std::uint32_t day = parse_date(raw_field(image, DATE_FIELD));
  const int hour = parse_time(raw_field(image, TIME_FIELD));
  if (day == NO_DAY || hour < 0) {
    ++figures.skipped;
    return;
  }
  if (figures.first_day == NO_DAY || day < figures.first_day) figures.first_day = day;
  if (figures.last_day == NO_DAY || day > figures.last_day) figures.last_day = day;
  ++figures.day_visits[day];
  ++figures.per_hour[hour];
  ++figures.per_weekday[weekday_of(day)];
  const std::string_view address = field_text(image, ADDRESS_FIELD);
  const std::string_view browser = field_text(image, BROWSER_FIELD);
  const std::uint64_t address_hash = hash_text(address), browser_hash = hash_text(browser);
  if (add_visitor(day, hash_visitor(address_hash, browser_hash))) ++figures.day_visitors[day];
  if (!address.empty()) count_text(TopField::ADDRESS, address, address_hash);
  count_nonblank(TopField::HOST, field_text(image, HOST_FIELD));
  count_nonblank(TopField::USER, field_text(image, USER_FIELD));
  if (!browser.empty()) {
    ++figures.per_platform[static_cast<std::size_t>(cached_platform(browser, browser_hash))];
  }
}

void shown_day_range(std::uint32_t days, std::uint32_t* first, std::uint32_t* last) {
  *first = visit_figures.first_day;
  *last = visit_figures.last_day;
  if (*last == NO_DAY) return;
  // Exactly the last `days` days, those before the first visit shown as zero.
  if (days > 0) *first = *last >= days - 1 ? *last - (days - 1) : 0;
}

std::size_t platform_entries(TopEntry* out) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(PlatformFamily::COUNT); ++i) {
    const std::uint64_t visits = visit_figures.per_platform[i];
    if (visits == 0) continue;
    const TopEntry entry = {platform_name(static_cast<PlatformFamily>(i)), visits};
    std::size_t at = count++;
    while (at > 0 && (out[at - 1].count < entry.count ||
                      (out[at - 1].count == entry.count && entry.text < out[at - 1].text))) {
      out[at] = out[at - 1];
      --at;
    }
    out[at] = entry;
  }
  return count;
}
