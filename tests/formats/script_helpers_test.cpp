// ScriptJson, ScriptHost and RegexMatcher as the note fetch uses them, and the script's number text.
#include "formats/script_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/gbk_print.h"

namespace zevrin {
namespace {

using testing::G;
using testing::Gbk;

// Numbers take the script's form: plain digits below 1e21 and exponent form from there on, with
// 0.000001 still plain and 1e-7 not. The digits are the shortest that read back to the same
// double. Doubles near 1.7e16 are 2 apart, so the literal ending in 567 is stored, and printed, as
// 568.
TEST(JsNumber, TextForms) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {0, "0"},           {-0.0, "0"},           {1, "1"},
      {-1.5, "-1.5"},     {0.1, "0.1"},          {0.1 + 0.2, "0.30000000000000004"},
      {1e21, "1e+21"},    {1e20, "100000000000000000000"}, {123456789012345680000.0, "123456789012345680000"},
      {1.5e-7, "1.5e-7"}, {0.000001, "0.000001"}, {1e-7, "1e-7"},
      {17345678901234567.0, "17345678901234568"},  // seq-sized: plain digits, not exponent form
      {2.5e300, "2.5e+300"}, {5e-324, "5e-324"},  {HUGE_VAL, "Infinity"},
      {-HUGE_VAL, "-Infinity"}, {NAN, "NaN"},     {4294967295.0, "4294967295"},
  };
  for (const Case& c : cases) EXPECT_EQ(JsNumberToString(c.v), c.want) << c.want;
}

TEST(ScriptJson, NoteReading) {
  ScriptJson j;
  j.SetName("da");
  ASSERT_TRUE(j.Init());
  const std::string answer = G(u8R"({"data":{"rsp_body":{"RspMsg_body":{"note_list":[
      {"html_content":"<p>公告\u2400n</p>","n":[1,[2,null,true],{"x":1}],"f":1.7e16}]}}}})");
  ASSERT_TRUE(j.Parse(answer, false));
  const std::string path = "data['rsp_body']['RspMsg_body']['note_list'][0]";
  // The character U+2400 in the answer comes out as a backslash. The n after it is ordinary text,
  // so the result holds the two characters \n, not a line feed.
  EXPECT_EQ(Gbk{j.GetText(path + "['html_content']")}, Gbk{G(u8"<p>公告\\n</p>")});
  // Values turn into text as a script would do it: an array joins its elements with commas, a null
  // inside it leaves an empty place, and an object gives [object Object]. So [2,null,true] reads
  // "2,,true". Paths work with or without the leading "da.", and a path that is no valid script
  // gives empty text instead of an error.
  struct Case {
    std::string path;
    std::string want;
  } cases[] = {
      {"da.data.rsp_body.RspMsg_body.note_list[0].n", "1,2,,true,[object Object]"},
      {path + "[\"n\"][1]", "2,,true"},
      {path + ".n[2]", "[object Object]"},
      {path + ".n[1][1]", ""},  // null
      {path + ".n[1][2]", "true"},
      {path + ".f", "17000000000000000"},
      {path + ".n.length", "3"},
      {"data", "[object Object]"},
      {"", "[object Object]"},
      {"data.missing", ""},
      {"data.missing.deeper", ""},
      {"data.rsp_body[", ""},  // does not parse as script
      {"data['rsp_body'", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Gbk{j.GetText(c.path)}, Gbk{c.want}) << c.path;
  // With true as second argument the value comes back as JSON text, so nulls and nested arrays
  // remain visible.
  EXPECT_EQ(j.GetText(path + ".n", true), "[1,[2,null,true],{\"x\":1}]");
  EXPECT_EQ(j.GetText("data.missing", true), "");
  j.Destroy();
  EXPECT_EQ(j.GetText("data"), "");
}

// Unlike JsonDocument, this parser takes strict JSON only: single quotes, bare names, ".5" and
// "+1" all fail. A result of null counts as failure although it is valid JSON, while false and 1
// succeed.
TEST(ScriptJson, ParseStrictly) {
  ScriptJson j;
  j.SetName("da");
  ASSERT_TRUE(j.Init());
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"{\"a\":{\"b\":\"x\"}}", true},
      {"{\n\"a\":\n1\n}\n", true},
      {"\"line\nfeed\"", true},  // the line feed goes before parsing
      {"", false},
      {"null", false},
      {" null ", false},
      {"{'a':1}", false},
      {"{a:1}", false},
      {"[1,]", false},
      {"[01]", false},
      {"[1.]", false},
      {"[.5]", false},
      {"[+1]", false},
      {"\"tab\there\"", false},
      {"\"\\x41\"", false},
      {"[1] x", false},
      {"(function(){})()", false},
      {"{\"a\":1}{", false},
      {std::string(600, '[') + std::string(600, ']'), false},  // deeper than the engine goes
      {"[[[[1]]]]", true},
      {"1", true},
      {"false", true},
  };
  // All rows share one object, so a row that succeeds after a failing one also shows that a
  // failure does not block later parses.
  for (const Case& c : cases) EXPECT_EQ(j.Parse(c.text), c.ok) << c.text;
  // Two script rules show in the results: the last of two members named a wins, and names that are
  // whole numbers come first in ascending order, so "0" precedes "1" although it was written
  // later.
  ASSERT_TRUE(j.Parse("{\"a\":{\"b\":\"x\"},\"s\":\"\\u2400\\\\\",\"a\":{\"b\":\"y\"},\"1\":2,\"0\":1}"));
  EXPECT_EQ(j.GetText("a.b"), "y");
  EXPECT_EQ(j.GetText("a.c"), "");
  // One backslash comes from U+2400 and one from the escaped backslash in the source.
  EXPECT_EQ(j.GetText("s"), "\\\\");
  // U+2400 is replaced after stringify, as the script does: 3 backslashes.
  EXPECT_EQ(j.GetText("", true), "{\"0\":1,\"1\":2,\"a\":{\"b\":\"y\"},\"s\":\"\\\\\\\"}");
  EXPECT_FALSE(j.Parse("[1"));
  EXPECT_EQ(j.GetText("[0]"), "");  // nothing survives a failed parse

  // A name is required before Init. Without it Init and Parse fail, and every read is empty.
  ScriptJson unnamed;
  EXPECT_FALSE(unnamed.Init());
  EXPECT_FALSE(unnamed.Parse("{}"));
  EXPECT_EQ(unnamed.GetText(""), "");
}

TEST(ScriptHost, SeqDigits) {
  ScriptHost host;
  ASSERT_TRUE(host.Create());
  EXPECT_EQ(host.Eval("getseq()"), "");  // not defined yet
  // The host does not run just any statement: the endless loop is refused with false, so the test
  // goes on.
  EXPECT_FALSE(host.ExecuteStatement("while(true){}"));
  ASSERT_TRUE(host.ExecuteStatement(
      "function getseq(){return 1e4*(new Date).getTime()+parseInt(9999*Math.random());}"));
  // Milliseconds since 1970 have 13 digits at present, and the factor 1e4 makes that 17. The
  // random part adds less than 9999.
  std::string seq = host.Eval("getseq()");
  ASSERT_GE(seq.size(), 17u) << seq;
  RegexMatcher re;
  ASSERT_TRUE(re.Execute("\\d", seq));
  std::string digits;
  // Matches are numbered from 1 to Count(), not from 0. Exponent form would contain a point, a
  // letter and a sign, which \d skips, and the joined digits would then differ from seq.
  for (int i = 1; i <= re.Count(); ++i) digits += re.MatchText(i);
  EXPECT_EQ(digits, seq);  // printed in full, as the script does below 1e21
  // Eval answers the call to the defined function but not arbitrary arithmetic; it gives empty
  // text here.
  EXPECT_EQ(host.Eval("1+1"), "");
  host.Destroy();
  EXPECT_EQ(host.Eval("getseq()"), "");
}

TEST(RegexMatcher, Matches) {
  RegexMatcher re;
  ASSERT_TRUE(re.Execute("\\d", "1.7E+16"));
  std::string joined;
  for (int i = 1; i <= re.Count(); ++i) joined += re.MatchText(i);
  EXPECT_EQ(joined, "1716");
  int pos = 0;
  // The match number starts at 1 but the reported position starts at 0: the 7 in "1.7E+16" is the
  // second digit and stands at 2. A number outside the matches gives empty text and the position
  // -1.
  EXPECT_EQ(re.MatchText(2, &pos), "7");
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(re.MatchText(0, &pos), "");
  EXPECT_EQ(pos, -1);
  EXPECT_EQ(re.MatchText(5), "");

  ASSERT_TRUE(re.Execute("ab", "xABab"));  // not case-sensitive by default
  EXPECT_EQ(re.Count(), 2);
  ASSERT_TRUE(re.Execute("ab", "xABab", true));
  EXPECT_EQ(re.Count(), 1);
  ASSERT_TRUE(re.Execute("^b", "a\nb"));  // multi-line by default
  EXPECT_EQ(re.Count(), 1);
  ASSERT_TRUE(re.Execute("^b", "a\nb", false, false));
  EXPECT_EQ(re.Count(), 0);
  ASSERT_TRUE(re.Execute("a", "aaa", false, true, false));  // not global: the first only
  EXPECT_EQ(re.Count(), 1);
  // With the last argument true, #引号 in the pattern stands for a double quote. MatchText gives the
  // whole match, quotes included, not just the captured group.
  ASSERT_TRUE(re.Execute(G(u8"x=#引号(.*?)#引号"), "x=\"v\"", false, true, true, true));
  ASSERT_EQ(re.Count(), 1);
  EXPECT_EQ(re.MatchText(1), "x=\"v\"");
  ASSERT_TRUE(re.Execute(G(u8"版本"), G(u8"新版本1.2"), false, true, true));
  ASSERT_EQ(re.Count(), 1);
  EXPECT_EQ(re.MatchText(1, &pos), G(u8"版本"));
  EXPECT_EQ(pos, 1);  // characters, not bytes
  EXPECT_TRUE(re.Execute("z", "abc"));  // an empty collection still counts as obtained
  EXPECT_EQ(re.Count(), 0);
  // A pattern that does not compile makes Execute return false, which sets it apart from a valid
  // one that finds nothing.
  EXPECT_FALSE(re.Execute("(", "abc"));
  EXPECT_EQ(re.Count(), 0);
}

}  // namespace
}  // namespace zevrin
