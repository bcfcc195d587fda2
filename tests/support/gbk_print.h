// Shows GBK texts as UTF-8 in test failure messages.
#pragma once

#include <string>
#include <ostream>
#include <string_view>

#include "formats/codec.h"

namespace zevrin::testing {

// Wraps a GBK text so that gtest prints it as UTF-8.
struct Gbk {
  std::string bytes;
  bool operator==(const Gbk& o) const { return bytes == o.bytes; }
  bool operator!=(const Gbk& o) const { return bytes != o.bytes; }
};
inline void PrintTo(const Gbk& g, std::ostream* os) { *os << '"' << GbkToUtf8(g.bytes) << '"'; }

// A UTF-8 literal (u8"...") turned into GBK, for tests that write expectations in readable text.
inline std::string G(std::string_view utf8) { return Utf8ToGbk(utf8); }

}  // namespace zevrin::testing
