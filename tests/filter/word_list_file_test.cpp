// 敏感词.txt as the plug-in reads it (every encoding Notepad offers, read again when it changes, the
// last good list kept when it cannot be read) and the editor's save of the list and [过滤].
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/config_test_dir.h"
#include "config/deployment.h"
#include "config/paths.h"
#include "filter/word_filter.h"
#include "messaging/fake_host.h"
#include "support/file_faults.h"
#include "support/gbk_print.h"

namespace zevrin::filter {
namespace {

using testing::FakeHost;
using testing::G;
using testing::Gbk;

// Starts with the byte order mark, then writes each UTF-16 unit as two bytes in the chosen order:
// 敏, U+654F, becomes 4F 65 in little endian and 65 4F in big endian.
std::string Utf16(std::string_view utf8, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t c : Utf8ToUtf16(utf8)) {
    const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
  }
  return out;
}

class WordListFileTest : public testing::ConfigDirTest {
 protected:
  void SetUp() override {
    ConfigDirTest::SetUp();
    FakeHost::Get().Install();
    FakeHost::Get().Reset();
    // path_ is GBK, so the tests pass it through GbkToUtf8 before handing it to
    // std::filesystem::u8path.
    path_ = SettingPath(kWordListFile);
  }
  void WriteList(std::string_view bytes) { WriteRaw(kWordListFile, bytes); }
  // Takes UTF-8 and returns GBK. The list is fetched anew on each call, so a call made after the
  // file changed also tests the rereading.
  static std::string Masked(const char* utf8) { return MaskMatches(G(utf8), *CurrentWordList()); }
  // Picks the log lines out of the host's recorded calls, in call order. Reading them clears
  // nothing, so a test that calls this twice sees the earlier lines again.
  static std::vector<Gbk> Logs() {
    std::vector<Gbk> out;
    for (const testing::HostCall& c : FakeHost::Get().Calls())
      if (c.op == "输出日志") out.push_back(Gbk{c.text});
    return out;
  }
  std::string path_;
};

TEST_F(WordListFileTest, EveryEncodingReadsAsTheSameList) {
  const char* text = u8"# 注释\r\n敏感\r\nＡＢＣ\r\n\r\n";
  const std::vector<std::pair<const char*, std::string>> files = {
      {"GBK", G(text)},
      {"UTF-8", text},
      {"UTF-8 with BOM", std::string("\xEF\xBB\xBF") + text},
      {"UTF-16LE", Utf16(text, false)},
      {"UTF-16BE", Utf16(text, true)},
  };
  for (const auto& [name, bytes] : files) {
    // Going through the missing file between encodings forces the list back to empty; otherwise
    // two entries left from the previous encoding could hide one that fails to read.
    std::filesystem::remove(std::filesystem::u8path(GbkToUtf8(path_)));
    EXPECT_EQ(CurrentWordList()->size(), 0u) << name;  // missing: empty
    WriteList(bytes);
    EXPECT_EQ(CurrentWordList()->size(), 2u) << name;
    // 敏 感 is masked as three characters because the blank inside the match counts, and abc matches
    // the full-width entry ＡＢＣ.
    EXPECT_EQ(Gbk{Masked(u8"敏 感和abc")}, Gbk{G(u8"***和***")}) << name;
  }
  EXPECT_TRUE(Logs().empty());
}

TEST_F(WordListFileTest, AChangedFileIsReadAgainAndAMissingOneIsEmpty) {
  EXPECT_EQ(CurrentWordList()->size(), 0u);
  WriteList(G(u8"甲\r\n"));
  EXPECT_EQ(Gbk{Masked(u8"甲乙")}, Gbk{G(u8"*乙")});
  WriteList(G(u8"乙\r\n"));  // same size: the change time tells
  EXPECT_EQ(Gbk{Masked(u8"甲乙")}, Gbk{G(u8"甲*")});
  std::filesystem::remove(std::filesystem::u8path(GbkToUtf8(path_)));
  EXPECT_EQ(CurrentWordList()->size(), 0u);
}

TEST_F(WordListFileTest, AnUnreadableFileKeepsTheLastListWithOneLogLine) {
  WriteList(G(u8"甲\r\n"));
  EXPECT_EQ(CurrentWordList()->size(), 1u);
  // Written before the faults start, so the list in memory is out of date and the next lookup has
  // a reason to read.
  WriteList(G(u8"乙\r\n丙\r\n"));
  {
    testing::FileFaults faults;
    faults.FailReads(path_, -1);
    // The old list masks 甲; had the new text been taken, the result would be 甲* instead. Three
    // lookups also check that the log line is not repeated for each one.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Gbk{Masked(u8"甲乙")}, Gbk{G(u8"*乙")});
    // Proves that a read was tried and failed, since the old list would also show if the change
    // had gone unnoticed. The exact number of tries is left open.
    EXPECT_GE(faults.FailedReads(), 1);
  }
  const std::vector<Gbk> logs = Logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(logs[0].bytes.find(G(u8"敏感词.txt 暂时读不出，继续使用上次读到的词表：") + path_), std::string::npos)
      << GbkToUtf8(logs[0].bytes);
  // Readable again: the new text, and a later failure says so again.
  EXPECT_EQ(Gbk{Masked(u8"甲乙丙")}, Gbk{G(u8"甲**")});
  {
    testing::FileFaults faults;
    faults.FailReads(path_, -1);
    // Only reads are made to fail, so 丁 does reach the file, while the list kept is 乙 and 丙 from
    // the last good read.
    WriteList(G(u8"丁\r\n"));
    EXPECT_EQ(Gbk{Masked(u8"乙丁")}, Gbk{G(u8"*丁")});
  }
  // One line for each run of failures: the good read in between makes the second failure news
  // again.
  EXPECT_EQ(Logs().size(), 2u);
}

TEST_F(WordListFileTest, AFirstReadThatFailsIsAnEmptyList) {
  WriteList(G(u8"甲\r\n"));
  testing::FileFaults faults;
  faults.FailReads(path_, 1);
  // No earlier list exists to fall back on, so the failure gives an empty one.
  EXPECT_EQ(CurrentWordList()->size(), 0u);
  // The file has not changed since the failed read, so that failure must not be remembered as the
  // file's current state, or the list would stay empty.
  EXPECT_EQ(CurrentWordList()->size(), 1u);
  EXPECT_EQ(Logs().size(), 1u);
}

TEST_F(WordListFileTest, LinesPastTheLimitsAreSkippedWithOneLogLine) {
  // Of the three lines only 甲 is taken: 65 letters are one past the limit of 64, and ！！ is nothing
  // but marks.
  WriteList(G(u8"甲\r\n") + std::string(65, 'x') + "\r\n" + G(u8"！！\r\n"));
  // The log line belongs to the read, not to the lookup, so three lookups of an unchanged file
  // leave one.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(CurrentWordList()->size(), 1u);
  EXPECT_EQ(Logs(), std::vector<Gbk>{Gbk{G(
                        u8"敏感词.txt 有 2 行未采用（超过 100000 条，或一行超过 64 个字，或只有空格和标点）")}});
}

TEST_F(WordListFileTest, SettingsReadTheirDefaultsAndWords) {
  FilterSettings s = ReadFilterSettings();
  EXPECT_TRUE(s.filter_questions);
  EXPECT_EQ(s.answers, AnswerMode::kReplace);
  EXPECT_FALSE(s.remove_links);
  EXPECT_EQ(Gbk{s.block_hint}, Gbk{G(u8"这个问题我不能回答。")});

  WriteRaw(kDeploymentFile, G(u8"[过滤]\r\n提问过滤=关\r\n回答过滤=拦截\r\n链接处理=去除\r\n拦截提示=\r\n"));
  s = ReadFilterSettings();
  EXPECT_FALSE(s.filter_questions);
  EXPECT_EQ(s.answers, AnswerMode::kBlock);
  EXPECT_TRUE(s.remove_links);
  EXPECT_EQ(s.block_hint, "");  // written empty: nothing is sent

  // Words it does not know give the defaults.
  WriteRaw(kDeploymentFile, G(u8"[过滤]\r\n提问过滤=是\r\n回答过滤=星号\r\n链接处理=删\r\n回答过滤=关\r\n"));
  s = ReadFilterSettings();
  EXPECT_TRUE(s.filter_questions);
  // 回答过滤 stands twice in this section. The first, 星号, is unknown and gives the default; the later
  // 关 would give kOff, so the first one counts.
  EXPECT_EQ(s.answers, AnswerMode::kReplace);
  EXPECT_FALSE(s.remove_links);
  // The key is absent here, which gives the default hint, unlike the key written with an empty
  // value above.
  EXPECT_EQ(Gbk{s.block_hint}, Gbk{G(u8"这个问题我不能回答。")});
}

TEST_F(WordListFileTest, SaveWritesTheListAsGbkWithCrLfAndTheSection) {
  WriteRaw(kDeploymentFile, "\xEF\xBB\xBF" + std::string(u8"; 手写\r\n[对话]\r\n超时秒数=30\r\n"));
  FilterSettings s;
  s.filter_questions = false;
  s.answers = AnswerMode::kOff;
  s.remove_links = true;
  s.block_hint = G(u8"换个话题吧。");
  std::string error;
  // The input mixes LF and CRLF and has no final line break: the save turns each break into CRLF
  // and adds none at the end.
  ASSERT_TRUE(SaveFilter(G(u8"敏感\n# 注释\r\n坏词"), s, &error)) << GbkToUtf8(error);
  EXPECT_EQ(Gbk{ReadRaw(kWordListFile)}, Gbk{G(u8"敏感\r\n# 注释\r\n坏词")});
  EXPECT_EQ(Gbk{ReadWordListText()}, Gbk{G(u8"敏感\r\n# 注释\r\n坏词")});
  EXPECT_EQ(CurrentWordList()->size(), 2u);
  // The deployment file keeps its encoding and its other lines.
  EXPECT_EQ(ReadRaw(kDeploymentFile), "\xEF\xBB\xBF" + std::string(u8"; 手写\r\n[对话]\r\n超时秒数=30\r\n"
                                                                    u8"[过滤]\r\n提问过滤=关\r\n回答过滤=关\r\n"
                                                                    u8"链接处理=去除\r\n拦截提示=换个话题吧。\r\n"));
  const FilterSettings back = ReadFilterSettings();
  EXPECT_EQ(back.filter_questions, false);
  EXPECT_EQ(back.answers, AnswerMode::kOff);
  EXPECT_EQ(back.remove_links, true);
  EXPECT_EQ(Gbk{back.block_hint}, Gbk{s.block_hint});

  s.answers = AnswerMode::kBlock;
  // An empty hint has to be written as an empty value; leaving the key out would bring the default
  // back on the next read.
  s.block_hint.clear();
  ASSERT_TRUE(SaveFilter("", s, &error));
  EXPECT_EQ(ReadRaw(kWordListFile), "");
  EXPECT_EQ(CurrentWordList()->size(), 0u);
  EXPECT_EQ(ReadFilterSettings().answers, AnswerMode::kBlock);
  EXPECT_EQ(ReadFilterSettings().block_hint, "");
}

TEST_F(WordListFileTest, ARefusedSaveNamesTheFileAndChangesNothingAfterIt) {
  // A folder in place of the list: the list is refused and the settings are not written.
  const auto list_folder = std::filesystem::u8path(GbkToUtf8(path_));
  std::filesystem::create_directories(list_folder);
  std::string error;
  FilterSettings s;
  s.answers = AnswerMode::kBlock;
  EXPECT_FALSE(SaveFilter(G(u8"敏感"), s, &error));
  EXPECT_NE(error.find(G(u8"无法写入文件：") + path_ + G(u8"\r\n原因：")), std::string::npos) << GbkToUtf8(error);
  // The message must go on after 原因：, so an error without a reason fails here.
  EXPECT_GT(error.size(), (G(u8"无法写入文件：") + path_ + G(u8"\r\n原因：")).size());
  // The list is written first, and its refusal stops the save before the settings file is created.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(GbkToUtf8(SettingPath(kDeploymentFile)))));
  std::filesystem::remove(list_folder);

  // A folder in place of 部署配置.ini: the settings are refused, and say which file.
  std::filesystem::create_directories(std::filesystem::u8path(GbkToUtf8(SettingPath(kDeploymentFile))));
  error.clear();
  EXPECT_FALSE(SaveFilter(G(u8"敏感"), s, &error));
  EXPECT_NE(error.find(G(u8"无法写入文件：") + SettingPath(kDeploymentFile)), std::string::npos) << GbkToUtf8(error);

  // A hint of two lines would read back as something else: nothing is written.
  std::filesystem::remove(std::filesystem::u8path(GbkToUtf8(SettingPath(kDeploymentFile))));
  // The path may now hold a list file from the save above, whose settings were refused. It has to
  // go, or the last check would find that leftover.
  std::filesystem::remove(list_folder);
  s.block_hint = "a\r\nb";
  error.clear();
  EXPECT_FALSE(SaveFilter(G(u8"敏感"), s, &error));
  EXPECT_FALSE(error.empty());
  // The hint is checked before the list is written, so even the first of the two files must not
  // appear.
  EXPECT_FALSE(std::filesystem::exists(list_folder));
}

TEST_F(WordListFileTest, TheEditorIsToldWhenTheListCannotBeRead) {
  // Starts as true so that the check below shows the call itself sets it to false.
  bool unreadable = true;
  EXPECT_EQ(ReadWordListText(&unreadable), "");
  EXPECT_FALSE(unreadable);  // missing: an empty list to start from
  WriteList(G(u8"甲\n乙"));
  EXPECT_EQ(Gbk{ReadWordListText(&unreadable)}, Gbk{G(u8"甲\r\n乙")});
  EXPECT_FALSE(unreadable);
  testing::FileFaults faults;
  faults.FailReads(path_, 1);
  // No last good text is given here, unlike CurrentWordList, although the read just before
  // succeeded. The flag alone tells this empty text from a list that is really empty.
  EXPECT_EQ(ReadWordListText(&unreadable), "");
  EXPECT_TRUE(unreadable);
}

}  // namespace
}  // namespace zevrin::filter
