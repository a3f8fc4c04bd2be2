// Letter case as the system's name matching and the engine's searches see it:
// ASCII letters only, every other byte as it is.
#pragma once

[[nodiscard]] constexpr char lower_ascii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
