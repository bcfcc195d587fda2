// History files: names per pair, reading up to NUL, one comma per append, clearing.
#include "conversation/history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <optional>
#include <thread>

#include "config/paths.h"
#include "conversation/cache_dir.h"
#include "conversation/history_io.h"
#include "messaging/fake_host.h"
#include "support/gbk_print.h"

namespace zevrin {
namespace {

using testing::CacheDirFixture;
using testing::G;
using testing::Gbk;

// Google Test builds a new fixture object for each test, so dir_ is set up before the test body
// and torn down after it. Several tests compare CacheFiles() with an exact list, which works only
// if a test starts with no files left by another.
class HistoryTest : public ::testing::Test {
 protected:
  CacheDirFixture dir_;
};

// Builds one stored message by plain joining, with no escaping: Msg("user", "a") gives
// {"role":"user","content":"a"}. Callers pass content that is already escaped, and the shape test
// uses the same gap to make invalid objects on purpose.
std::string Msg(const std::string& role, const std::string& content) {
  return "{\"role\":\"" + role + "\",\"content\":\"" + content + "\"}";
}

TEST_F(HistoryTest, PathsKeepGroupAndSenderApart) {
  EXPECT_EQ(HistoryPath("12345", "678"), CacheDirectory() + "12345_678.txt");
  // Both pairs run together as 123; only the underscore between group and sender keeps 1_23 and
  // 12_3 apart.
  EXPECT_NE(HistoryPath("1", "23"), HistoryPath("12", "3"));
  EXPECT_EQ(HistoryPath("0", "0"), CacheDirectory() + "0_0.txt");

  // Different names are not enough: both files are written before either is read, so a write that
  // landed in the other pair's file would show up as the wrong content.
  ASSERT_TRUE(WriteHistory(HistoryPath("1", "23"), Msg("user", "a")));
  ASSERT_TRUE(WriteHistory(HistoryPath("12", "3"), Msg("user", "b")));
  EXPECT_EQ(ReadHistory(HistoryPath("1", "23")), Msg("user", "a"));
  EXPECT_EQ(ReadHistory(HistoryPath("12", "3")), Msg("user", "b"));
  // The expected order is byte order, where '2' sorts before '_', so 12_3.txt comes first.
  EXPECT_EQ(dir_.CacheFiles(), (std::vector<std::string>{"12_3.txt", "1_23.txt"}));
}

TEST_F(HistoryTest, ReadsUpToFirstNulAndMissingIsEmpty) {
  const std::string path = HistoryPath("5", "6");
  // This has to run before the block below creates the file. A missing file reads the same as an
  // empty history.
  EXPECT_EQ(ReadHistory(path), "");
  {
    std::ofstream out(CacheDirFixture::Native(path), std::ios::binary);
    // The length 5 is needed because a string built from the bare literal would stop at its
    // leading NUL and write nothing. The closing brace then closes the stream, so the bytes are on
    // disk before the read.
    out << Msg("user", "a") << std::string("\0tail", 5);
  }
  EXPECT_EQ(ReadHistory(path), Msg("user", "a"));
}

TEST_F(HistoryTest, RewriteReplacesWholeFileAndLeavesNoTempFiles) {
  const std::string path = HistoryPath("7", "8");
  // The long text goes first so that a rewrite which did not shorten the file would leave a run of
  // x after the short message.
  ASSERT_TRUE(WriteHistory(path, Msg("user", std::string(100000, 'x'))));
  ASSERT_TRUE(WriteHistory(path, Msg("user", "short")));
  EXPECT_EQ(ReadHistory(path), Msg("user", "short"));
  EXPECT_EQ(dir_.CacheFiles(), std::vector<std::string>{"7_8.txt"});

  // A failed write must report false and leave the earlier contents readable. The switch is turned
  // off again before the test ends, so that writes in later tests are not made to fail.
  history_io::FailWritesForTest(true);
  EXPECT_FALSE(WriteHistory(path, Msg("user", "lost")));
  history_io::FailWritesForTest(false);
  EXPECT_EQ(ReadHistory(path), Msg("user", "short"));
}

TEST_F(HistoryTest, AppendJoinsWithOneCommaAndKeepsContents) {
  // An empty history gets no leading comma. The value contains }{ inside a string, so joining by
  // replacing that sequence across the whole text would damage it; here the text must come back
  // unchanged.
  EXPECT_EQ(AppendHistoryObject("", "{\"x\":\"}{\"}"), "{\"x\":\"}{\"}");
  EXPECT_EQ(AppendHistoryObject("{\"a\":\"}{\"}", "{\"b\":1}"), "{\"a\":\"}{\"},{\"b\":1}");
}

TEST_F(HistoryTest, ClearGivesItsThreeTexts) {
  const std::string path = HistoryPath("100", "200");
  EXPECT_EQ(Gbk{ClearHistory("100", "200")}, Gbk{G(u8"当前用户没有缓存哦！")});
  EXPECT_TRUE(dir_.CacheFiles().empty());

  ASSERT_TRUE(WriteHistory(path, Msg("user", "q")));
  // With removal failing, the file exists but stays, which gives the second text. The history must
  // still be readable afterwards, so a failed clear loses nothing.
  history_io::FailRemovalsForTest(true);
  EXPECT_EQ(Gbk{ClearHistory("100", "200")}, Gbk{G(u8"清除缓存失败")});
  history_io::FailRemovalsForTest(false);
  EXPECT_EQ(ReadHistory(path), Msg("user", "q"));

  EXPECT_EQ(Gbk{ClearHistory("100", "200")}, Gbk{G(u8"清除缓存成功")});
  EXPECT_TRUE(dir_.CacheFiles().empty());
  // Clearing again after a success gives the first text, not the failure one, because there is no
  // longer a file to remove.
  EXPECT_EQ(Gbk{ClearHistory("100", "200")}, Gbk{G(u8"当前用户没有缓存哦！")});
}

TEST_F(HistoryTest, LockSerialisesOnePathOnly) {
  const std::string a = HistoryPath("1", "1");
  // The optional lets the test release the lock at a chosen point with reset() while the waiter
  // thread is still running, instead of at the end of the scope.
  std::optional<HistoryLock> hold_a;
  hold_a.emplace(a);
  // Another path is free while a is held (a shared lock here would hang the test).
  { HistoryLock hold_b(HistoryPath("1", "2")); }
  std::atomic<bool> entered{false};
  // The lambda holds references to a and entered, so the thread must be joined before they go out
  // of scope.
  std::thread waiter([&] {
    HistoryLock again(a);
    entered = true;
  });
  // The pause gives the waiter time to reach the lock. If the thread starts late, entered is still
  // false, so a slow machine cannot make a working lock fail here.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(entered.load());
  // The release must come before join(): the waiter cannot finish while a is held, and joining
  // first would hang.
  hold_a.reset();
  waiter.join();
  EXPECT_TRUE(entered.load());
}

// Checks which texts count as a history: nothing at all, or objects with string role and content
// joined by single commas. Blanks around objects are accepted and extra members too, but blanks
// alone are not a history. The crash case drops the last three characters of the pair, a"}, which
// leaves a string open.
TEST(HistoryShape, CommaJoinedMessageObjectsOnly) {
  const std::string pair = Msg("user", "q") + "," + Msg("assistant", "a");
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"", true},
      {pair, true},
      {" " + Msg("user", "q") + "\r\n,\t" + Msg("assistant", "a") + "\r\n", true},  // an editor's blanks
      {Msg("user", "say \\\"hi\\\" \\u4e2d\\n"), true},
      {Msg("user", "\x95\\"), true},  // a GBK character whose trail byte is a backslash
      {"{\"role\":\"user\",\"content\":\"q\",\"name\":\"x\",\"n\":[1,{\"a\":null}]}", true},
      {"   ", false},
      {pair + ",", false},
      {Msg("user", "q") + Msg("assistant", "a"), false},  // no comma between objects
      {pair.substr(0, pair.size() - 3), false},           // cut short by a crash
      {"{\"role\":\"user\"}", false},
      {"{\"role\":1,\"content\":\"q\"}", false},
      {"{\"content\":\"q\"}", false},
      {"[" + pair + "]", false},
      {Msg("user", "tab\there"), false},  // a raw control byte makes the request invalid
      {Msg("user", "bad \\x escape"), false},
      {"\x1f\x8b\x08\x00garbage\xff\xfe", false},
      {std::string(200, '{'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsHistoryText(c.text), c.ok) << c.text;
}

// Adds what the file tests need beyond the directory: a fake host that records log lines, limits
// that can be lowered, and raw file access that goes around WriteHistory and ReadHistory.
class HistoryFileTest : public HistoryTest {
 protected:
  // Reset() clears the calls recorded so far, because the tests expect exact numbers of log lines.
  void SetUp() override {
    testing::FakeHost::Get().Install();
    testing::FakeHost::Get().Reset();
  }
  // The limits outlive the fixture object, so lowered ones would carry over into the next test.
  // Zero for both is also what the table below passes for cases without small limits.
  void TearDown() override { SetHistoryLimitsForTest(0, 0); }
  static std::vector<std::string> Logs() {
    std::vector<std::string> lines;
    for (const auto& c : testing::FakeHost::Get().Calls())
      if (c.op == "输出日志") lines.push_back(c.text);
    return lines;
  }
  // Puts bytes on disk without any check of their shape. Binary mode keeps line ends and control
  // bytes as given, and trunc drops the earlier contents.
  void WriteRaw(const std::string& path, const std::string& bytes) {
    std::ofstream out(CacheDirFixture::Native(path), std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  // Returns the whole file, including anything after a zero byte, where ReadHistory would stop.
  std::string ReadRaw(const std::string& path) {
    std::ifstream in(CacheDirFixture::Native(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

TEST_F(HistoryFileTest, DamagedFileIsMovedAsideWithALogLine) {
  const std::string path = HistoryPath("3", "4");
  // The second text starts with a complete object, yet the whole file is set aside: a damaged end
  // is not repaired by keeping the good part.
  for (const std::string& garbage : {std::string("\x1f\x8b garbage"), Msg("user", "cut") + ",{\"role\":\"as"}) {
    WriteRaw(path, garbage);
    EXPECT_EQ(ReadHistory(path), "");
    EXPECT_EQ(ReadRaw(path + ".bad"), garbage);  // the older .bad is replaced
    EXPECT_EQ(dir_.CacheFiles(), std::vector<std::string>{"3_4.txt.bad"});
  }
  ASSERT_EQ(Logs().size(), 2u);
  EXPECT_NE(Logs()[0].find("3_4.txt.bad"), std::string::npos);
  // The pair starts again from nothing.
  ASSERT_TRUE(WriteHistory(path, Msg("user", "q")));
  EXPECT_EQ(ReadHistory(path), Msg("user", "q"));
}

// The newest exchanges of a history past the read limit, cut before a user object.
TEST_F(HistoryFileTest, OversizedHistoryKeepsTheNewestExchangesThatFit) {
  const std::string path = HistoryPath("5", "6");
  std::string text;
  const std::string filler(1000, 'x');
  // Adds whole pairs of about 2 KB until the text reaches 20 MiB, so it ends on a complete answer.
  for (int i = 0; text.size() < (20u << 20); ++i) {
    if (!text.empty()) text += ",";
    text += Msg("user", "q" + std::to_string(i) + filler) + "," + Msg("assistant", "a" + std::to_string(i) + filler);
  }
  WriteRaw(path, text);

  const std::string kept = ReadHistory(path);
  EXPECT_LE(kept.size(), kHistoryKeepLimit);
  // Cutting before a user object can lose up to one pair, about 2 KB here, so 4096 bytes leave
  // room for that and still catch a cut that drops too much.
  EXPECT_GT(kept.size(), kHistoryKeepLimit - 4096);
  EXPECT_EQ(kept.rfind("{\"role\":\"user\"", 0), 0u);
  EXPECT_EQ(text.compare(text.size() - kept.size(), kept.size(), kept), 0);  // the newest, whole
  EXPECT_TRUE(IsHistoryText(kept));
  EXPECT_EQ(Logs().size(), 1u);
  EXPECT_EQ(ReadRaw(path).size(), text.size());  // rewritten with the next answer, not by reading
}

TEST_F(HistoryFileTest, OversizedTailWithoutAUserObjectGivesNoHistory) {
  // The file has 163 bytes, past the read limit of 64. Its last 32 bytes are thirty a's and the
  // closing "}, so there is no user object to start from.
  SetHistoryLimitsForTest(64, 32);
  const std::string path = HistoryPath("7", "7");
  WriteRaw(path, Msg("user", "q") + "," + Msg("assistant", std::string(100, 'a')));
  EXPECT_EQ(ReadHistory(path), "");
  EXPECT_EQ(Logs().size(), 1u);
}

// What a crash can leave: the exchanges, then zeros (a 1 GiB hole here), maybe more bytes after them.
// The text ends at the first zero byte, and the read limit applies to that text, not to the file.
TEST_F(HistoryFileTest, TextEndsAtTheFirstZeroByteWhateverFollows) {
  const std::string two = Msg("user", "q1") + "," + Msg("assistant", "a1") + "," + Msg("user", "q2") + "," +
                          Msg("assistant", "a2");
  std::string long_text;
  for (int i = 0; long_text.size() < 3000; ++i) {
    if (!long_text.empty()) long_text += ",";
    long_text += Msg("user", "q" + std::to_string(i)) + "," + Msg("assistant", "a" + std::to_string(i));
  }
  struct Case {
    const char* what;
    // Also the expected result in the cases that are not cut.
    std::string before_zeros;
    std::uint64_t file_size;  // zeros up to this size; 0: none
    std::string after_zeros;
    bool small_limits;  // read limit 2000, keep 1000
    bool logged_cut;
  } cases[] = {
      {"exchanges, then a 1 GiB run of zeros", two, 1ull << 30, "", false, false},
      {"exchanges, zeros, then other bytes", two, 1000, "}{garbage", false, false},
      {"a zero byte first", "", 1, Msg("user", "never read"), false, false},
      {"a text past the read limit, then zeros", long_text, 20000, "", true, true},
      {"a text under the read limit in a file past it", two, 20000, "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one path, so what is remembered of it is dropped before the next file is put
    // there.
    ForgetHistoriesForTest();
    testing::FakeHost::Get().Reset();
    SetHistoryLimitsForTest(c.small_limits ? 2000 : 0, c.small_limits ? 1000 : 0);
    const std::string path = HistoryPath("11", "12");
    WriteRaw(path, c.before_zeros);
    const auto native = CacheDirFixture::Native(path);
    // Growing a file this way fills the new part with zeros. It must follow WriteRaw, which
    // truncates, and come before the append that adds bytes behind the zeros.
    if (c.file_size) std::filesystem::resize_file(native, c.file_size);  // sparse where the disk allows
    if (!c.after_zeros.empty()) std::ofstream(native, std::ios::binary | std::ios::app) << c.after_zeros;

    const std::string text = ReadHistory(path);
    if (c.logged_cut) {
      EXPECT_LE(text.size(), 1000u);
      EXPECT_GT(text.size(), 500u);
      EXPECT_EQ(text.rfind("{\"role\":\"user\"", 0), 0u);
      // Stops the test if the result is longer than the source, since the subtraction on the next
      // line would wrap around.
      ASSERT_LE(text.size(), c.before_zeros.size());
      EXPECT_EQ(c.before_zeros.compare(c.before_zeros.size() - text.size(), text.size(), text), 0);
    } else {
      EXPECT_EQ(text, c.before_zeros);
    }
    EXPECT_EQ(Logs().size(), c.logged_cut ? 1u : 0u);
    EXPECT_FALSE(std::filesystem::exists(CacheDirFixture::Native(path + ".bad")));
    std::filesystem::remove(native);
  }
}

// Both limits to the byte: a file of exactly the read limit is read whole; one byte more is cut, and
// a tail of exactly the keep limit still holds the newest pair whole.
TEST_F(HistoryFileTest, ReadAndKeepLimitsHoldToTheByte) {
  const std::string path = HistoryPath("9", "9");
  const std::string last = Msg("user", "q2") + "," + Msg("assistant", "a2");
  const std::string text = Msg("user", "q1") + "," + Msg("assistant", "a1") + "," + last;
  WriteRaw(path, text);
  // text has 133 bytes and the last pair 66. The keep limit is 67 because the tail also takes in
  // the comma before that pair.
  SetHistoryLimitsForTest(text.size(), last.size() + 1);
  EXPECT_EQ(ReadHistory(path), text);
  EXPECT_TRUE(Logs().empty());
  SetHistoryLimitsForTest(text.size() - 1, last.size() + 1);
  EXPECT_EQ(ReadHistory(path), last);
  EXPECT_EQ(Logs().size(), 1u);
}

// Whatever changes the file behind the memory's back is seen at the next read.
TEST_F(HistoryFileTest, ChangesByOthersAreSeen) {
  const std::string path = HistoryPath("8", "9");
  ASSERT_TRUE(WriteHistory(path, Msg("user", "one")));
  EXPECT_EQ(ReadHistory(path), Msg("user", "one"));

  {
    // The replacement is written under another name and then renamed over the path, so a different
    // file with the same length takes its place.
    std::ofstream out(CacheDirFixture::Native(path + ".x"), std::ios::binary);
    out << Msg("user", "two");
  }
  std::filesystem::rename(CacheDirFixture::Native(path + ".x"), CacheDirFixture::Native(path));
  EXPECT_EQ(ReadHistory(path), Msg("user", "two"));  // same size, another file

  ASSERT_TRUE(WriteHistory(path, Msg("user", "one")));
  WriteRaw(path, Msg("user", "edited by hand"));
  EXPECT_EQ(ReadHistory(path), Msg("user", "edited by hand"));

  std::filesystem::remove(CacheDirFixture::Native(path));
  EXPECT_EQ(ReadHistory(path), "");
  // The text is written again first so that the clear has something to remove; the read after it
  // must not return the remembered message.
  ASSERT_TRUE(WriteHistory(path, Msg("user", "three")));
  EXPECT_EQ(Gbk{ClearHistory("8", "9")}, Gbk{G(u8"清除缓存成功")});
  EXPECT_EQ(ReadHistory(path), "");
}

}  // namespace
}  // namespace zevrin
