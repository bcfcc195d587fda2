// EscapeJsonString against an independent strict reader (nlohmann::json) on the UTF-8 form.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

#include "formats/codec.h"
#include "formats/json.h"

namespace zevrin {
namespace {

TEST(EscapeJsonStringPosix, NlohmannReadsItBack) {
  std::mt19937 rng(777);
  for (int n = 0; n < 5000; ++n) {
    std::string x;
    int len = static_cast<int>(rng() % 16);
    for (int k = 0; k < len; ++k) x.push_back(static_cast<char>(rng() % 256));
    std::string doc = GbkToUtf8("\"" + EscapeJsonString(x) + "\"");
    nlohmann::json j;
    ASSERT_NO_THROW(j = nlohmann::json::parse(doc)) << doc;
    EXPECT_EQ(j.get<std::string>(), GbkToUtf8(x));
  }
}

}  // namespace
}  // namespace zevrin
