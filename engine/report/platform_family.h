// The platform of a visit, from the browser text as stored (cut to 40
// characters): the operating system family.
#pragma once

#include <cstddef>
#include <string_view>

enum class PlatformFamily : std::size_t {
  WINDOWS,
  MACOS,
  IOS,
  ANDROID,
  LINUX,
  CHROMEOS,
  OTHER,
  COUNT,
};

[[nodiscard]] PlatformFamily classify_platform(std::string_view browser);
// The platform tokens, for a search of both tables at once (robot_names.h).
struct TokenIndex;
[[nodiscard]] const TokenIndex& platform_tokens();
// The family of entry `at` of platform_tokens; OTHER for NO_TOKEN.
[[nodiscard]] PlatformFamily family_of_token(std::size_t at);
[[nodiscard]] std::string_view platform_name(PlatformFamily family);
