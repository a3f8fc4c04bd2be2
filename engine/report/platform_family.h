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
[[nodiscard]] std::string_view platform_name(PlatformFamily family);
