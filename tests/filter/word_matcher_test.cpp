// The matcher: folding, the gap rule, GBK boundaries, overlapping and nested entries, the list's
// limits; link removal and what an answer becomes under each setting.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "filter/word_filter.h"
#include "support/gbk_print.h"
#include "support/generated_words.h"

namespace zevrin::filter {
namespace {

using testing::G;
using testing::Gbk;

struct MaskCase {
  const char* list;      // UTF-8, one entry a line
  const char* text;      // UTF-8
  const char* expected;  // the text with each match masked
};
void PrintTo(const MaskCase& c, std::ostream* os) { *os << "list \"" << c.list << "\", text \"" << c.text << "\""; }

class MaskTable : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskTable, MasksWhatTheListHolds) {
  const MaskCase& c = GetParam();
  const auto list = BuildWordList(G(c.list));
  EXPECT_EQ(Gbk{MaskMatches(G(c.text), *list)}, Gbk{G(c.expected)}) << "list: " << c.list;
  // The first match and the full pass agree on whether there is one.
  WordMatch first;
  EXPECT_EQ(list->FindFirst(G(c.text), &first), std::string(c.text) != c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Matcher, MaskTable,
    ::testing::Values(
        MaskCase{u8"敏感", u8"这是敏感词", u8"这是**词"},
        // Folding: Latin case both ways, full-width letters and digits in the text or in the entry.
        MaskCase{u8"abc", u8"xABCx", u8"x***x"},
        MaskCase{u8"ABC", u8"abc", u8"***"},
        MaskCase{u8"abc", u8"ＡｂＣ", u8"***"},
        MaskCase{u8"ｖｐｎ１", u8"买VPN1吗", u8"买****吗"},
        // The gap rule: 0, 1 and 2 blanks or marks, ASCII and Chinese, are ignored; 3 part the entry.
        MaskCase{u8"敏感", u8"敏 感", u8"***"},
        MaskCase{u8"敏感", u8"敏。感", u8"***"},
        MaskCase{u8"敏感", u8"敏，。感", u8"****"},
        MaskCase{u8"敏感", u8"敏**感", u8"****"},
        MaskCase{u8"敏感", u8"敏\r\n感", u8"****"},
        MaskCase{u8"敏感", u8"敏　—感", u8"****"},
        MaskCase{u8"敏感", u8"敏，。！感", u8"敏，。！感"},
        MaskCase{u8"敏感", u8"敏 * 感", u8"敏 * 感"},
        MaskCase{u8"敏感词", u8"敏.感...词", u8"敏.感...词"},
        MaskCase{u8"敏感词", u8"敏.感..词", u8"******"},
        // Marks around a match stay; marks inside an entry are not needed in the text.
        MaskCase{u8"敏感", u8"，敏感，", u8"，**，"},
        MaskCase{u8"敏 感", u8"敏感", u8"**"},
        MaskCase{u8"a.b", u8"ab a-b", u8"** ***"},
        // GBK boundaries: 中国 is D6D0 B9FA, and D0B9 is 泄; 癮 is B0 61, whose trail byte is "a".
        MaskCase{u8"泄", u8"中国", u8"中国"},
        MaskCase{u8"泄", u8"中国泄", u8"中国*"},
        MaskCase{u8"a", u8"癮", u8"癮"},
        MaskCase{u8"a", u8"癮a", u8"癮*"},
        // Overlaps: the leftmost match wins, the longest at that place, none overlapping.
        MaskCase{u8"敏感\n感词", u8"敏感词", u8"**词"},
        MaskCase{u8"感词\n敏感", u8"敏感词", u8"**词"},
        MaskCase{u8"敏感\n敏感词", u8"敏感词汇", u8"***汇"},
        MaskCase{u8"敏感词\n敏感", u8"敏感词汇", u8"***汇"},
        MaskCase{u8"感\n敏感词汇", u8"敏感词", u8"敏*词"},
        MaskCase{u8"he\nshe\nhers\nhis", u8"ushers", u8"u***rs"},
        MaskCase{u8"aa", u8"aaaaa", u8"****a"},
        // Entries at the text's start and end; the same entry twice.
        MaskCase{u8"敏感", u8"敏感abc敏感", u8"**abc**"},
        MaskCase{u8"敏感", u8"敏感", u8"**"},
        // An empty list, comments and blank lines: nothing matches.
        MaskCase{u8"", u8"敏感", u8"敏感"},
        MaskCase{u8"# 敏感\n\n   \n", u8"敏感 # 注释", u8"敏感 # 注释"},
        MaskCase{u8"  敏感  \r\n", u8"敏感", u8"**"}));

TEST(WordMatcher, MatchesGiveTheirEntryLineAndCharacterBoundaries) {
  const auto list = BuildWordList(G(u8"# 注释\r\n\r\n敏感\r\n坏词\r\n敏感\n"));
  EXPECT_EQ(list->size(), 2u);  // the second 敏感 is the same entry
  const std::string text = G(u8"一个坏 词和敏。感");
  const std::vector<WordMatch> all = list->FindAll(text);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].line, 4);
  EXPECT_EQ(Gbk{text.substr(all[0].begin, all[0].end - all[0].begin)}, Gbk{G(u8"坏 词")});
  EXPECT_EQ(all[1].line, 3);  // a duplicate keeps its first line
  EXPECT_EQ(Gbk{text.substr(all[1].begin, all[1].end - all[1].begin)}, Gbk{G(u8"敏。感")});
  WordMatch first;
  ASSERT_TRUE(list->FindFirst(text, &first));
  EXPECT_EQ(first.line, 4);
  EXPECT_EQ(first.begin, all[0].begin);
  EXPECT_EQ(first.end, all[0].end);
}

TEST(WordMatcher, ListLimitsSkipLinesAndSayHowMany) {
  std::string text;
  text += std::string(64, 'x') + "\n";   // 64 characters: taken
  text += std::string(65, 'y') + "\n";   // one more: skipped
  for (int i = 0; i < 64; ++i) text += G(u8"字");
  text += "\n";
  text += G(u8"，。！") + "\n";           // nothing but marks: skipped
  std::size_t skipped = 0;
  const auto list = BuildWordList(text, &skipped);
  EXPECT_EQ(list->size(), 2u);
  EXPECT_EQ(skipped, 2u);
  WordMatch m;
  EXPECT_TRUE(list->FindFirst(std::string(64, 'X'), &m));
  EXPECT_FALSE(list->FindFirst(std::string(65, 'y'), &m));
}

TEST(WordMatcher, AHundredThousandEntriesAreOneListAndTheNextIsSkipped) {
  std::string text;
  for (int i = 0; i < 100001; ++i) text += "w" + std::to_string(i) + "q\r\n";
  std::size_t skipped = 0;
  const auto list = BuildWordList(text, &skipped);
  EXPECT_EQ(list->size(), 100000u);
  EXPECT_EQ(skipped, 1u);
  for (int i : {0, 1, 4242, 99999}) {
    const std::vector<WordMatch> m = list->FindAll(G(u8"说 W") + std::to_string(i) + "Q");
    ASSERT_EQ(m.size(), 1u) << i;
    EXPECT_EQ(m[0].line, i + 1);
  }
  WordMatch m;
  EXPECT_FALSE(list->FindFirst("w100000q", &m));  // the line past the limit
  EXPECT_FALSE(list->FindFirst("w12", &m));

  // Chinese entries that share many prefixes: each is found in a text around it.
  std::string chinese;
  for (int i = 0; i < 100000; ++i) chinese += testing::GeneratedWord(i) + "\n";
  const auto big = BuildWordList(chinese);
  EXPECT_GT(big->size(), 90000u);
  for (int i : {7, 31337, 99998}) {
    // The entry alone is its own longest match from its first character.
    const std::string entry = testing::GeneratedWord(i);
    const std::vector<WordMatch> whole = big->FindAll(entry);
    ASSERT_FALSE(whole.empty()) << i;
    EXPECT_EQ(whole[0].begin, 0u);
    EXPECT_EQ(whole[0].end, entry.size());
    EXPECT_TRUE(big->FindFirst(G(u8"我说") + entry + G(u8"了"), &m)) << i;
  }
}

struct LinkCase {
  const char* text;
  const char* expected;
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class LinkTable : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkTable, LinksBecomeThePlaceholder) {
  EXPECT_EQ(Gbk{RemoveLinks(G(GetParam().text))}, Gbk{G(GetParam().expected)});
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkTable,
    ::testing::Values(
        LinkCase{u8"看 https://example.org/a?b=1#c 吧", u8"看 [链接已省略] 吧"},
        LinkCase{u8"HTTP://X.Y/z。", u8"[链接已省略]。"},
        LinkCase{u8"见http://a.b/c，谢谢", u8"见[链接已省略]，谢谢"},
        LinkCase{u8"[文档](https://docs.example.io/x)", u8"[文档]([链接已省略])"},
        LinkCase{u8"(https://en.wikipedia.org/wiki/A_(b))", u8"([链接已省略])"},
        LinkCase{u8"访问example.com或www.Test.CN/path.", u8"访问[链接已省略]或[链接已省略]."},
        LinkCase{u8"官网 abc.xyz:8080/x 和 a-b.top", u8"官网 [链接已省略] 和 [链接已省略]"},
        LinkCase{u8"写信到 someone.x@qq.com 吧", u8"写信到 [链接已省略] 吧"},
        LinkCase{u8"sub.example.com.cn!", u8"[链接已省略]!"},
        LinkCase{u8"...example.net", u8"...[链接已省略]"},
        // Not links: no common domain, numbers, a word glued to more, a scheme alone, a bare word.
        LinkCase{u8"文件 main.py 和 3.14 与 v1.2.3", u8"文件 main.py 和 3.14 与 v1.2.3"},
        LinkCase{u8"user_name.com_x", u8"user_name.com_x"},
        LinkCase{u8"http:// 和 https://", u8"http:// 和 https://"},
        LinkCase{u8"com 和 .com 和 example.", u8"com 和 .com 和 example."},
        // GBK trail bytes are never ASCII here: 癮 is B0 61 ("a"), so 癮.com holds no label.
        LinkCase{u8"癮.com", u8"癮.com"},
        LinkCase{u8"中文没有链接", u8"中文没有链接"}));

TEST(FilterAnswer, EachSettingDoesWhatItSays) {
  const auto list = BuildWordList(G(u8"坏词"));
  const std::string answer = G(u8"这是坏 词，见 https://x.com/p");
  FilterSettings s;  // 替换, 链接保留
  AnswerVerdict v = FilterAnswer(answer, s, *list);
  EXPECT_FALSE(v.blocked);
  EXPECT_EQ(Gbk{v.text}, Gbk{G(u8"这是***，见 https://x.com/p")});

  s.remove_links = true;
  v = FilterAnswer(answer, s, *list);
  EXPECT_EQ(Gbk{v.text}, Gbk{G(u8"这是***，见 [链接已省略]")});

  s.answers = AnswerMode::kBlock;
  v = FilterAnswer(answer, s, *list);
  EXPECT_TRUE(v.blocked);
  EXPECT_EQ(Gbk{v.text}, Gbk{G(u8"这个问题我不能回答。")});
  v = FilterAnswer(G(u8"干净的回答 x.com"), s, *list);
  EXPECT_FALSE(v.blocked);
  EXPECT_EQ(Gbk{v.text}, Gbk{G(u8"干净的回答 [链接已省略]")});

  s.answers = AnswerMode::kOff;
  s.remove_links = false;
  v = FilterAnswer(answer, s, *list);
  EXPECT_FALSE(v.blocked);
  EXPECT_EQ(Gbk{v.text}, Gbk{answer});
  s.remove_links = true;  // answers left alone still lose their links
  EXPECT_EQ(Gbk{FilterAnswer(answer, s, *list).text}, Gbk{G(u8"这是坏 词，见 [链接已省略]")});

  // No list: links may still go.
  s.answers = AnswerMode::kBlock;
  s.remove_links = true;
  v = FilterAnswer(answer, s, *BuildWordList(""));
  EXPECT_FALSE(v.blocked);
  EXPECT_EQ(Gbk{v.text}, Gbk{G(u8"这是坏 词，见 [链接已省略]")});
}

}  // namespace
}  // namespace zevrin::filter
