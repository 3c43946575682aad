// Names for parameterised tests: gtest takes only letters, digits and '_'.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

// text with every character but a letter or digit as '_'; "empty" for none.
inline std::string test_name(std::string_view text) {
  std::string name;
  for (char c : text) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name.empty() ? "empty" : name;
}
