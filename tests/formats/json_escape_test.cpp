// EscapeJsonString: what a strict JSON reader makes of the escaped text is the text itself.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "formats/codec.h"
#include "formats/json.h"
#include "formats/script_helpers.h"
#include "support/gbk_print.h"

namespace zevrin {
namespace {

using testing::G;
using testing::Gbk;

// Texts built from the bytes that break naive escapers: quotes, backslashes, controls, lead bytes
// with ASCII-looking second bytes, lone lead bytes.
std::vector<std::string> HostileTexts() {
  std::vector<std::string> texts = {
      "", "\"", "\\", "\\\"", "/", "</script>", "\b\f\n\r\t", std::string("a\0b", 3), "\x1F\x7F",
      G(u8"乗\\乗\""), "\x81", "\x81\"", "\x81\\", std::string("\x81\0", 2), "\x81\x22\x5C", "\xFF\x80\"",
      G(u8"你好，世界") + "\r\n" + G(u8"（微笑）"),
  };
  for (int b = 0; b < 256; ++b) texts.push_back(std::string(1, static_cast<char>(b)));
  for (int t = 0; t < 256; ++t) texts.push_back(std::string{'\x81', static_cast<char>(t), 'x'});
  std::mt19937 rng(12345);
  const char alphabet[] = {'"', '\\', '/', '\n', '\r', '\t', '\0', '\x01', '\x1F', 'a', ' ', '\x81', '\xB1',
                           '\x5C', '\x5B', '\x7B', '\x40', '\xFE', '\xFF', '\x80', '\x7F'};
  for (int n = 0; n < 2000; ++n) {
    std::string s;
    int len = static_cast<int>(rng() % 24);
    for (int k = 0; k < len; ++k) s.push_back(alphabet[rng() % sizeof alphabet]);
    texts.push_back(s);
  }
  return texts;
}

TEST(EscapeJsonString, StrictReaderGivesTheTextBack) {
  ScriptJson strict;
  strict.SetName("v");
  for (const std::string& x : HostileTexts()) {
    std::string escaped = EscapeJsonString(x);
    ASSERT_TRUE(strict.Parse("[\"" + escaped + "\",1]")) << Gbk{escaped}.bytes;
    // The reader's GBK of the string is what the text itself converts to.
    EXPECT_EQ(Gbk{strict.GetText("[0]")}, Gbk{Utf16ToGbk(GbkToUtf16(x))}) << Gbk{escaped}.bytes;
    // Our own document (which drops \u0000 and writes LF as CR LF) takes it, and reads its own output
    // back unchanged.
    JsonDocument d, again;
    ASSERT_TRUE(d.Load("[\"" + escaped + "\"]"));
    ASSERT_TRUE(again.Load(d.ToText()));
    EXPECT_EQ(again.ToText(), d.ToText());
  }
}

TEST(EscapeJsonString, Forms) {
  EXPECT_EQ(EscapeJsonString("a\"b\\c/d"), "a\\\"b\\\\c/d");
  EXPECT_EQ(EscapeJsonString("\b\t\n\f\r"), "\\b\\t\\n\\f\\r");
  EXPECT_EQ(EscapeJsonString(std::string("\0\x01\x1F\x7F", 4)), "\\u0000\\u0001\\u001F\x7F");
  EXPECT_EQ(Gbk{EscapeJsonString(G(u8"乗"))}, Gbk{G(u8"乗")});  // 81 5C stays one character
  EXPECT_EQ(EscapeJsonString("\x81\""), "?");                     // no trail byte: one unreadable character
  EXPECT_EQ(EscapeJsonString("\x81"), "?");
}

}  // namespace
}  // namespace zevrin
