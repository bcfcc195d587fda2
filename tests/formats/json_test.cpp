// JsonDocument: paths, lookups, the creating walk, the reader's rules and errors, the compact writer.
#include "formats/json.h"

#include <gtest/gtest.h>

#include <string>

#include "support/gbk_print.h"

namespace zevrin {
namespace {

using testing::G;
using testing::Gbk;

// The error starts at 1 so that the check for 0 proves Load wrote it. A gtest ASSERT needs a void
// function, so a failed load is only recorded here and the caller still receives the document.
JsonDocument Parsed(std::string_view text) {
  JsonDocument d;
  int error = 1;
  EXPECT_TRUE(d.Load(text, &error)) << text;
  EXPECT_EQ(error, 0);
  return d;
}

// A null, a container, an empty string and a path that leads nowhere all read as empty text, so
// TextAt alone cannot tell them apart. Numbers keep the spelling of the source: 1.50 stays "1.50"
// and 1e5 is not expanded.
TEST(JsonLookup, TextAtTable) {
  JsonDocument d = Parsed(
      R"({"choices":[{"message":{"content":"one\ntwo"}}],"n":1.50,"i":-12,"t":true,"f":false,"z":null,)"
      R"("o":{"k":"v","a.b":"dot","x\\y":"bs"},"a":[1,[2,3]],"e":1e5,"s":""})");
  struct Case {
    const char* path;
    std::string want;
  } cases[] = {
      {"choices[0].message.content", "one\r\ntwo"},
      {"n", "1.50"},
      {"i", "-12"},
      {"e", "1e5"},
      {"t", "true"},
      {"f", "false"},
      {"z", ""},
      {"o", ""},
      {"a", ""},
      {"s", ""},
      {"missing", ""},
      {"a.x", ""},             // name step on an array
      {"a[2]", ""},            // past the end
      {"a[-1]", ""},           // -1 is no position for a lookup
      {"a[]", ""},             // empty brackets read as -1
      {"a[1][1]", "3"},
      {"a[1]x", ""},           // a[1].x
      {"o[0]", "v"},           // an index on an object counts members
      {"o[1]", "dot"},
      {"o.a\\.b", "dot"},      // escaped dot belongs to the name
      {"o.x\\\\y", "bs"},      // escaped backslash
      {"o..k", "v"},           // empty segments give no step
      {"..o.k.", "v"},
      {"[1]", "1.50"},         // the root's second member
      {"a[abc]", "1"},         // text that is no number reads as 0
      {"a[+1][0]", "2"},
      {"n.x", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Gbk{d.TextAt(c.path)}, Gbk{c.want}) << c.path;
}

TEST(JsonLookup, CountNameChild) {
  JsonDocument d = Parsed(R"({"a":[1,2,3],"b":{"x":1,"y":2},"c":"s"})");
  // The empty path means the root itself. A scalar such as c and a missing member both count 0.
  EXPECT_EQ(d.CountAt(""), 3);
  EXPECT_EQ(d.CountAt("a"), 3);
  EXPECT_EQ(d.CountAt("b"), 2);
  EXPECT_EQ(d.CountAt("c"), 0);
  EXPECT_EQ(d.CountAt("nope"), 0);
  EXPECT_EQ(d.NameAt("[1]"), "b");
  EXPECT_EQ(d.NameAt("b.y"), "y");
  // Only object members have names, so the root, an array element and a missing path all give an
  // empty one.
  EXPECT_EQ(d.NameAt(""), "");
  EXPECT_EQ(d.NameAt("a[0]"), "");
  EXPECT_EQ(d.NameAt("q"), "");
  // The returned node is the starting point for its own paths: the empty path on it means the
  // member y itself, which still knows its name.
  JsonNode y = d.ChildAt("b", 1);
  ASSERT_FALSE(y.IsNone());
  EXPECT_EQ(y.NameAt(""), "y");
  EXPECT_EQ(y.TextAt(""), "2");
  EXPECT_EQ(d.ChildAt("a", 2).TextAt(""), "3");
  EXPECT_EQ(d.ChildAt("a", 2).NameAt(""), "");
  EXPECT_TRUE(d.ChildAt("a", 3).IsNone());
  EXPECT_TRUE(d.ChildAt("a", -1).IsNone());
  EXPECT_TRUE(d.ChildAt("c", 0).IsNone());
  // The compact text of a child covers its value alone, without the member name a.
  EXPECT_EQ(d.ChildAt("", 0).ToText(), "[1,2,3]");
}

TEST(JsonChange, SetTextAndReset) {
  JsonDocument d = Parsed(R"({"x":"str","arr":[1]})");
  // A write makes way for its path: x holds a string, which is dropped and replaced by an object
  // so that y has somewhere to go.
  EXPECT_TRUE(d.SetText("x.y", "v"));
  EXPECT_EQ(d.ToText("x"), R"({"y":"v"})");
  // Writing past the end fills the gap with nulls: the array has one element, so positions 1 and 2
  // become null and the text lands at 3.
  EXPECT_TRUE(d.SetText("arr[3]", "p"));
  EXPECT_EQ(d.ToText("arr"), R"([1,null,null,"p"])");
  // Empty brackets append when writing, although the same step finds nothing in a lookup.
  EXPECT_TRUE(d.SetText("arr[]", "q"));
  EXPECT_EQ(d.ToText("arr"), R"([1,null,null,"p","q"])");
  EXPECT_TRUE(d.SetText("arr.k", "w"));  // an array turned into an object
  EXPECT_EQ(d.ToText("arr"), R"({"k":"w"})");
  // Reset sets the value to null but keeps the member, so x stays in first place instead of
  // disappearing.
  d.Reset("x");
  EXPECT_EQ(d.ToText(), R"({"x":null,"arr":{"k":"w"}})");
  // Reset walks the path in creating mode too: the missing member new becomes an array whose first
  // element is null.
  d.Reset("new[0]");
  EXPECT_EQ(d.ToText("new"), "[null]");
  // With the empty path the root itself becomes null. The SetText that follows turns that null
  // into an object again.
  d.Reset("");
  EXPECT_EQ(d.ToText(), "null");
  EXPECT_TRUE(d.SetText(G(u8"接口1"), G(u8"地址 \"1\"")));
  EXPECT_EQ(Gbk{d.ToText()}, Gbk{G(u8R"({"接口1":"地址 \"1\""})")});
  // An index this large is refused with false instead of padding the array up to it.
  EXPECT_FALSE(d.SetText("[99999999999]", "too far"));
}

TEST(JsonChange, ManyMembersStayFindable) {
  JsonDocument d;
  d.Create();
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(d.SetText("k" + std::to_string(i), std::to_string(i)));
  // This write has to find the existing k7 among 300 members. If it missed, the count would grow
  // to 301 and position 7 would keep the old value.
  ASSERT_TRUE(d.SetText("k7", "again"));
  EXPECT_EQ(d.CountAt(""), 300);
  EXPECT_EQ(d.TextAt("k7"), "again");
  EXPECT_EQ(d.NameAt("[7]"), "k7");
  for (int i = 0; i < 300; i += 37) EXPECT_EQ(d.TextAt("[" + std::to_string(i) + "]"), i == 7 ? "again" : std::to_string(i));
}

TEST(JsonChange, RewritingKeepsTheTree) {
  // Many rewrites of a big value leave old storage behind; the document copies itself into fresh
  // storage now and then, and nothing may be lost on the way.
  JsonDocument d = Parsed(u8R"({"list":[1,"two",{"three":[3.0,null,false]}],"k\/":"v","big":""})");
  for (int i = 0; i < 40; ++i) d.SetText(std::string("m") + std::to_string(i), "x");
  // Taken while big is still empty. Setting big back to empty after the rewrites must therefore
  // give exactly this text, with members in the same order and numbers spelled the same.
  const std::string before = d.ToText();
  // Thirty values of 50000 characters make 1.5 million characters in all, while the live tree
  // stays small.
  for (int round = 0; round < 30; ++round) ASSERT_TRUE(d.SetText("big", std::string(50000, 'a' + round % 26)));
  d.SetText("big", "");
  EXPECT_EQ(d.ToText(), before);
  EXPECT_EQ(d.TextAt("m39"), "x");
  EXPECT_EQ(d.TextAt("list[2].three[0]"), "3.0");
  // The name was read from "k\/", where the escaped slash is a plain slash.
  EXPECT_EQ(d.NameAt("[1]"), "k/");
}

TEST(JsonDocumentState, CreateReleaseLoad) {
  JsonDocument d;
  EXPECT_TRUE(d.HoldsNothing());
  // A document that holds nothing refuses writes, and its text is empty rather than "null" or
  // "{}". Create or Load has to come first.
  EXPECT_FALSE(d.SetText("a", "b"));
  EXPECT_EQ(d.ToText(), "");
  d.Create();
  EXPECT_EQ(d.ToText(), "{}");
  EXPECT_TRUE(d.SetText("a", "b"));
  d.Release();
  EXPECT_TRUE(d.HoldsNothing());
  EXPECT_EQ(d.TextAt("a"), "");
  EXPECT_FALSE(d.SetText("a", "b"));
  // Resetting the root of a released document does not bring it back to life as null.
  d.Reset("");
  EXPECT_TRUE(d.HoldsNothing());

  int error = 0;
  EXPECT_TRUE(d.Load("[1]", &error));
  EXPECT_FALSE(d.Load("", &error));
  EXPECT_EQ(error, kJsonEmptyInput);
  EXPECT_EQ(d.ToText(), "[1]");  // an empty text leaves the document as it was
  EXPECT_FALSE(d.Load("[1,", &error));
  EXPECT_EQ(d.ToText(), "null");  // failure leaves null
  // After a failed load the root is null, which still accepts a write. That differs from the
  // released state above, where SetText returns false.
  EXPECT_TRUE(d.SetText("a", "b"));
}

// A bad token is reported at its first character, so "[1x]" stops at 1, not at the x. Unclosed
// input stops at its end: "[1,2" gives 4, its full length. A misplaced delimiter stops at itself,
// as the bracket at 3 in "[1,]".
TEST(JsonLoad, Errors) {
  struct Case {
    std::string text;
    int error;
    std::size_t stop;
  } cases[] = {
      {"", kJsonEmptyInput, 0},
      {"[1,2", kJsonUnclosedContainer, 4},
      {"{\"a\":1", kJsonUnclosedContainer, 6},
      {"[1,]", kJsonBadDelimiter, 3},
      {"[,1]", kJsonBadDelimiter, 1},
      {"{\"a\"}", kJsonBadDelimiter, 4},
      {"{\"a\":}", kJsonBadDelimiter, 5},
      {"[1]]", kJsonBadDelimiter, 3},
      {"[1}", kJsonBadDelimiter, 2},
      {":", kJsonBadDelimiter, 0},
      {"[tru]", kJsonBadToken, 1},
      {"[1x]", kJsonBadToken, 1},
      {"{a:1}", kJsonNoMemory, 1},  // a bare name cannot go into an object
      {"[1 2]", kJsonNoMemory, 3},
      {"1 2", kJsonNoMemory, 2},
      {"\"abc", kJsonUnclosedString, 4},
      {"['ab\"]", kJsonUnclosedString, 6},
      {"[\"a\\", kJsonUnclosedString, 4},
      {"   ", kJsonBadToken, 3},
      {G(u8"[\"中文\",x]"), kJsonBadToken, 6},  // the position counts characters, not bytes
  };
  for (const Case& c : cases) {
    JsonDocument d;
    int error = 0;
    // No row expects 99 as a position or 0 as an error, so a Load that left either output
    // unwritten would fail the checks.
    std::size_t stop = 99;
    EXPECT_FALSE(d.Load(c.text, &error, &stop)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_EQ(stop, c.stop) << c.text;
  }
}

TEST(JsonLoad, AcceptedForms) {
  struct Case {
    std::string text;
    std::string path;
    std::string want;
  } cases[] = {
      {"{'k':'v'}", "k", "v"},
      {"{'k':\"it's\"}", "k", "it's"},
      {"{\"k\":'say \"hi\"'}", "k", "say \"hi\""},
      {"\"solo\"", "", "solo"},
      {"42", "", "42"},
      {"-0.5e-3", "", "-0.5e-3"},
      {"[.5]", "[0]", ".5"},
      {"[+7]", "[0]", "+7"},
      {std::string("\0[1,\0 2]\t\r\n", 12), "[1]", "2"},
      {R"(["a\r\nb"])", "[0]", "a\r\nb"},
      {R"(["a\nb"])", "[0]", "a\r\nb"},
      {R"(["\n"])", "[0]", "\r\n"},
      {R"(["a\u0000b"])", "[0]", "ab"},
      {R"(["\u0041\u00e9"])", "[0]", G(u8"Aé")},
      {R"(["\q\'"])", "[0]", "\\q\\'"},
      {R"(["\u12"])", "[0]", "\\u12"},
      {R"(["\/\"\\\b\t\f"])", "[0]", "/\"\\\b\t\f"},
      {"{\"a\":1,\"b\":2,\"a\":3}", "[0]", "3"},
      {G(u8"{\"名\":\"值\"}"), G(u8"名"), G(u8"值")},
  };
  for (const Case& c : cases) {
    JsonDocument d;
    int error = 1;
    EXPECT_TRUE(d.Load(c.text, &error)) << c.text;
    EXPECT_EQ(Gbk{d.TextAt(c.path)}, Gbk{c.want}) << c.text;
  }
  // The later value wins but stays in the place of the first a, ahead of b.
  JsonDocument dup = Parsed("{\"a\":1,\"b\":2,\"a\":3}");
  EXPECT_EQ(dup.ToText(), "{\"a\":3,\"b\":2}");
}

TEST(JsonWrite, ExactEscapes) {
  JsonDocument d = Parsed(R"({"a/b":"x/y\b\t\n\f\r\"\\\u0001é"})");
  EXPECT_EQ(Gbk{d.ToText()}, Gbk{G(u8"{\"a\\/b\":\"x/y\\b\\t\\r\\n\\f\\r\\\"\\\\\x01é\"}")});
}

// One level of recursion per bracket would exhaust the stack at a million levels, so reading,
// writing and releasing all have to manage without it. The unclosed text must fail with an
// ordinary error; the closed one must come back unchanged.
TEST(JsonLoad, DeepNestingNeverOverflows) {
  std::string deep(1000000, '[');
  JsonDocument d;
  int error = 0;
  EXPECT_FALSE(d.Load(deep, &error));
  EXPECT_EQ(error, kJsonUnclosedContainer);
  std::string closed = deep + std::string(1000000, ']');
  EXPECT_TRUE(d.Load(closed, &error));
  EXPECT_EQ(d.CountAt(""), 1);
  std::string text = d.ToText();
  EXPECT_EQ(text, closed);
  d.Release();  // the tree goes without recursion
}

TEST(JsonText, GbkThroughUtf16) {
  JsonDocument d;
  d.Create();
  ASSERT_TRUE(d.SetText("s", G(u8"表乗ソ")));  // second bytes 0x5C, 0x5C? see gbk test
  EXPECT_EQ(Gbk{d.TextAt("s")}, Gbk{G(u8"表乗ソ")});
  JsonDocument e = Parsed(u8"[\"\\ud83d\\ude00x\"]");
  EXPECT_EQ(e.TextAt("[0]"), "?x");  // outside GBK
}

}  // namespace
}  // namespace zevrin
