// Entry lists: loading from multi-line texts, resolving names, and refills while others read.
#include "config/entry_lists.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "config/deployment.h"
#include "support/gbk_print.h"

namespace zevrin::testing {
namespace {

// Covers how CR LF separated text turns into entries named by a prefix and a number from 1, and
// how such names are resolved back to values. The first test fills a document of its own; the
// others work on lists shared between threads and clear them at their end. In the two threaded
// tests one thread switches between two recognisable states while the test thread takes a snapshot
// per round and checks that what it reads there comes from one state.
TEST(LoadEntryList, KeepsTenUntrimmedLinesUnderNumberedNames) {
  JsonDocument list;
  std::string text;
  // The separator goes before each line but the first, so the text holds twelve lines and no empty
  // one at the end.
  for (int i = 1; i <= 12; ++i) text += (i > 1 ? "\r\n" : "") + std::string(" line ") + std::to_string(i);
  LoadEntryList(list, G(u8"接口"), text);
  EXPECT_EQ(list.CountAt(""), 10);
  EXPECT_EQ(list.TextAt(G(u8"接口1")), " line 1");
  EXPECT_EQ(list.TextAt(G(u8"接口10")), " line 10");
  EXPECT_EQ(list.TextAt(G(u8"接口11")), "");
  EXPECT_EQ(Gbk{list.NameAt("[0]")}, Gbk{G(u8"接口1")});

  // The document still holds ten entries here: a load must replace them, and an empty text means
  // no entries, not one empty entry.
  LoadEntryList(list, G(u8"接口"), "");
  EXPECT_EQ(list.CountAt(""), 0);
  EXPECT_EQ(list.ToText(), "{}");

  LoadEntryList(list, G(u8"密钥"), "only");
  EXPECT_EQ(Gbk{list.ToText()}, Gbk{G(u8"{\"密钥1\":\"only\"}")});
  LoadEntryList(list, "m", "a\nb\r\n\r\nc");  // only CR LF separates; an empty line is an entry
  EXPECT_EQ(list.CountAt(""), 3);
  EXPECT_EQ(list.TextAt("m1"), "a\nb");
  EXPECT_EQ(list.TextAt("m2"), "");
  EXPECT_EQ(list.TextAt("m3"), "c");
}

TEST(EntryLists, BuiltInModelsAndNameResolution) {
  FillEntryList(EntryListKind::kModel, kBuiltInModels);
  EXPECT_EQ(EntryCount(EntryListKind::kModel), 2);
  EXPECT_EQ(ResolveEntry(EntryListKind::kModel, G(u8"对话模型1")), "command-r-plus");
  EXPECT_EQ(ResolveEntry(EntryListKind::kModel, G(u8"对话模型2")), "gemini-1.5-pro-latest");
  // Near misses that must not resolve: numbers outside 1 to 2, a leading zero, no number, another
  // list's prefix, a leading blank, and path syntax such as [0], which the document's own lookup
  // would accept.
  for (const char* name : {u8"对话模型3", u8"对话模型0", u8"对话模型02", u8"对话模型", u8"接口1", u8"对话模型1.x",
                           u8"对话模型1[0]", u8"[0]", u8"", u8" 对话模型1"})
    EXPECT_EQ(ResolveEntry(EntryListKind::kModel, G(name)), "") << name;

  FillEntryList(EntryListKind::kEndpoint, "http://a/v1/chat/completions\r\nhttp://b/v1/chat/completions");
  EXPECT_EQ(ResolveEntry(EntryListKind::kEndpoint, G(u8"接口2")), "http://b/v1/chat/completions");
  EXPECT_EQ(ResolveEntry(EntryListKind::kKey, G(u8"接口2")), "");
  ClearEntryLists();
  EXPECT_EQ(EntryCount(EntryListKind::kEndpoint), 0);
  EXPECT_EQ(ResolveEntry(EntryListKind::kModel, G(u8"对话模型1")), "");
}

TEST(EntryLists, ReadersSeeOneWholeListWhileItIsRefilled) {
  const std::string first = "a1\r\na2\r\na3", second = "b1\r\nb2";
  FillEntryList(EntryListKind::kKey, first);
  std::atomic<bool> stop{false};
  std::thread filler([&] {
    for (int i = 0; i < 500; ++i) FillEntryList(EntryListKind::kKey, i % 2 ? first : second);
    stop = true;
  });
  int reads = 0;
  while (!stop || reads < 100) {
    auto lists = EntryListsSnapshot();
    const int n = lists->Count(EntryListKind::kKey);
    const std::string v1 = lists->List(EntryListKind::kKey).TextAt(G(u8"密钥1"));
    ASSERT_TRUE((n == 3 && v1 == "a1") || (n == 2 && v1 == "b1")) << n << " " << v1;
    // This lookup does not go through the snapshot above and may already see the next refill, so
    // either state is right. Both lists have a second entry, so an empty answer would be wrong.
    std::string r = ResolveEntry(EntryListKind::kKey, G(u8"密钥2"));
    ASSERT_TRUE(r == "a2" || r == "b2") << r;
    ++reads;
  }
  filler.join();
  ClearEntryLists();
}

TEST(EntryLists, ReplacingAllThreeNeverPairsOneStateWithAnother) {
  const EntryValueLists a{{{"http://a/1", "http://a/2"}, {"ka1", "ka2"}, {"ma1"}}};
  const EntryValueLists b{{{"http://b/1"}, {"kb1", "kb2", "kb3"}, {"mb1", "mb2"}}};
  ReplaceEntryLists(a);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 500; ++i) ReplaceEntryLists(i % 2 ? a : b);
    stop = true;
  });
  int reads = 0;
  while (!stop || reads < 100) {
    auto lists = EntryListsSnapshot();
    const std::string url = lists->Resolve(EntryListKind::kEndpoint, G(u8"接口1"));
    const std::string key = lists->Resolve(EntryListKind::kKey, G(u8"密钥1"));
    const std::string model = lists->Resolve(EntryListKind::kModel, G(u8"对话模型1"));
    // The endpoint picks the state the rest must match. A URL of neither state counts as 'b' and
    // fails the next check.
    const char state = url == "http://a/1" ? 'a' : 'b';
    ASSERT_EQ(url, std::string("http://") + state + "/1");
    ASSERT_EQ(key, std::string("k") + state + "1");
    ASSERT_EQ(model, std::string("m") + state + "1");
    ASSERT_EQ(lists->Count(EntryListKind::kKey), state == 'a' ? 2 : 3);
    ++reads;
  }
  writer.join();

  // More than ten values keep the first ten; one list filled alone leaves the other two.
  EntryValueLists many;
  for (int i = 1; i <= 12; ++i) many[1].push_back("k" + std::to_string(i));
  ReplaceEntryLists(many);
  EXPECT_EQ(EntryCount(EntryListKind::kKey), 10);
  EXPECT_EQ(EntryListsSnapshot()->Values(EntryListKind::kKey).back(), "k10");
  FillEntryList(EntryListKind::kModel, "x\r\ny");
  EXPECT_EQ(EntryCount(EntryListKind::kKey), 10);
  EXPECT_EQ(EntryListsSnapshot()->Values(EntryListKind::kModel), (std::vector<std::string>{"x", "y"}));
  ClearEntryLists();
}

}  // namespace
}  // namespace zevrin::testing
