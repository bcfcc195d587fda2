// Word lists made up for the filter's tests and bench: many entries of GBK's first level that share
// prefixes, as a real list of Chinese words does.
#pragma once

#include <string>

namespace zevrin::testing {

// Entry i: two to six characters of GBK's first level, nearly all distinct for distinct i.
inline std::string GeneratedWord(int i) {
  std::string e;
  int n = i;
  const int length = 2 + i % 5;
  for (int k = 0; k < length; ++k) {
    e += static_cast<char>(0xB0 + n % 39);
    e += static_cast<char>(0xA1 + (n / 39) % 94);
    n = n / 39 / 94 + k * 7919 + i;
  }
  return e;
}

}  // namespace zevrin::testing
