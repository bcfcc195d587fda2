// 内容过滤's presenter against real files: what it shows, what a save writes (敏感词.txt and [过滤]), a
// refused write, the entry count, the test phrase through the list and settings being edited, closing.
#include "panel/content_filter.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "config/config_test_dir.h"
#include "config/deployment.h"
#include "config/paths.h"
#include "panel_fakes.h"
#include "support/file_faults.h"
#include "support/gbk_print.h"

namespace zevrin::testing {
namespace {

// Stands in for the window: the presenter's setters store into public fields, and a test plays the
// user by changing those fields. Changing a field tells the presenter nothing, so a test that
// expects a reaction calls ListEdited, SettingsEdited, Save or Test afterwards.
class FakeContentFilterView : public ContentFilterView, public FakeDialogParts {
 public:
  std::string list, count, hint, phrase, question_result, answer_result, status;
  bool questions = false;
  // The choices count from 0, so -1 shows that the presenter has not set a mode yet.
  int answers = -1, links = -1;

  void SetListText(const std::string& t) override { list = t; }
  std::string ListText() const override { return list; }
  void SetCountText(const std::string& t) override { count = t; }
  void SetQuestionFilter(bool on) override { questions = on; }
  bool QuestionFilter() const override { return questions; }
  void SetAnswerMode(int c) override { answers = c; }
  int AnswerMode() const override { return answers; }
  void SetLinkMode(int c) override { links = c; }
  int LinkMode() const override { return links; }
  void SetBlockHint(const std::string& t) override { hint = t; }
  std::string BlockHint() const override { return hint; }
  std::string TestPhrase() const override { return phrase; }
  void SetTestResults(const std::string& q, const std::string& a) override {
    question_result = q;
    answer_result = a;
  }
  void SetStatus(const std::string& t) override { status = t; }
  void ShowMessage(std::string_view t, std::string_view title) override { Told(t, title); }
  bool Confirm(std::string_view t, std::string_view title) override { return Asked(t, title); }
  void Close() override { ++closed; }
};

class ContentFilterTest : public ConfigDirTest {
 protected:
  std::string Deployment() { return GbkToUtf8(ReadRaw(G(u8"部署配置.ini"))); }
  // Gives UTF-8 text, and an empty string both for a missing file and for an empty one. The check
  // for a regular file comes first, so anything else at that path also reads as empty.
  std::string ListFile() {
    const auto path = std::filesystem::u8path(GbkToUtf8(SettingPath(G(u8"敏感词.txt"))));
    return std::filesystem::is_regular_file(path) ? GbkToUtf8(ReadRaw(G(u8"敏感词.txt"))) : "";
  }

  // Must stay above the presenter, which is built with a reference to it; members are constructed
  // in order of declaration and destroyed in reverse.
  FakeContentFilterView view_;
  ContentFilterPresenter editor_{view_};
};

// Covers two starting points: no files at all, then both files written by hand with values that
// differ from the defaults, so a setting that was not read would show.
TEST_F(ContentFilterTest, OpensOnTheDefaultsWithoutFilesAndOnWhatTheFilesSay) {
  editor_.Open();
  EXPECT_EQ(view_.list, "");
  EXPECT_EQ(Gbk{view_.count}, Gbk{G(u8"共 0 条")});
  EXPECT_TRUE(view_.questions);
  EXPECT_EQ(view_.answers, 0);  // 替换
  EXPECT_EQ(view_.links, 0);    // 保留
  EXPECT_EQ(Gbk{view_.hint}, Gbk{G(u8"这个问题我不能回答。")});
  EXPECT_FALSE(editor_.Unsaved());

  // Four lines but two entries: the comment and the blank line are shown in the list and left out
  // of the count.
  WriteRaw(G(u8"敏感词.txt"), G(u8"# 注释\r\n敏感\r\n\r\n坏词\r\n"));
  WriteRaw(G(u8"部署配置.ini"), G(u8"[接口]\r\n1=http://127.0.0.1/x\r\n[过滤]\r\n提问过滤=关\r\n回答过滤=拦截\r\n"
                                  u8"链接处理=去除\r\n拦截提示=\r\n"));
  // A second view and presenter, so the values checked below can't be left over from the first
  // opening.
  FakeContentFilterView shown;
  ContentFilterPresenter reopened(shown);
  reopened.Open();
  EXPECT_EQ(Gbk{shown.list}, Gbk{G(u8"# 注释\r\n敏感\r\n\r\n坏词\r\n")});
  EXPECT_EQ(Gbk{shown.count}, Gbk{G(u8"共 2 条")});
  EXPECT_FALSE(shown.questions);
  EXPECT_EQ(shown.answers, 1);  // 拦截
  EXPECT_EQ(shown.links, 1);    // 去除
  EXPECT_EQ(shown.hint, "") << "present and empty: nothing is sent";
  EXPECT_FALSE(reopened.Unsaved());
}

// Starts from a deployment file with two other sections and no [过滤], so the save has to add its
// section without losing their lines.
TEST_F(ContentFilterTest, SaveWritesTheListAndTheSectionAndKeepsTheRestOfTheDeploymentFile) {
  WriteRaw(G(u8"部署配置.ini"), G(u8"[接口]\r\n1=http://127.0.0.1/x\r\n[对话]\r\n重试次数=3\r\n"));
  editor_.Open();
  view_.list = G(u8"敏感\r\n坏词\r\n# 不算");
  editor_.ListEdited();
  EXPECT_EQ(Gbk{view_.status}, Gbk{G(u8"有未保存的修改")});
  // Every setting is moved away from its default, so a key that was not written would come back
  // different when the file is read again.
  view_.questions = false;
  view_.answers = 2;  // 关
  view_.links = 1;    // 去除
  view_.hint = G(u8"换个话题吧");
  editor_.SettingsEdited();
  editor_.Save();
  ASSERT_TRUE(view_.messages.empty()) << GbkToUtf8(view_.messages[0]);
  EXPECT_EQ(Gbk{view_.status}, Gbk{G(u8"已保存，下一条消息起使用新的列表和设置")});
  // Compares only the beginning, which leaves open whether a line break follows the last line.
  EXPECT_EQ(ListFile().rfind(u8"敏感\r\n坏词\r\n# 不算", 0), 0u) << ListFile();
  const std::string deployment = Deployment();
  for (const char* line : {u8"[过滤]\r\n", u8"提问过滤=关\r\n", u8"回答过滤=关\r\n", u8"链接处理=去除\r\n",
                           u8"拦截提示=换个话题吧\r\n", u8"1=http://127.0.0.1/x\r\n", u8"重试次数=3\r\n"})
    EXPECT_NE(deployment.find(line), std::string::npos) << line << " in\n" << deployment;
  EXPECT_FALSE(editor_.Unsaved());
  editor_.CloseRequested();
  EXPECT_TRUE(view_.asked.empty());
  EXPECT_EQ(view_.closed, 1);

  // Read back as saved.
  FakeContentFilterView shown;
  // A fresh presenter has just the files to go by, so this shows that what was written can also be
  // read. The count is 2 because the third line of the list is a comment.
  ContentFilterPresenter reopened(shown);
  reopened.Open();
  EXPECT_FALSE(shown.questions);
  EXPECT_EQ(shown.answers, 2);
  EXPECT_EQ(shown.links, 1);
  EXPECT_EQ(Gbk{shown.hint}, Gbk{G(u8"换个话题吧")});
  EXPECT_EQ(Gbk{shown.count}, Gbk{G(u8"共 2 条")});
}

// Runs once with each file blocked. A save writes the list and then the settings, so the first
// pass leaves nothing written and the second leaves the list saved and the settings not; the
// message has to tell the two apart.
TEST_F(ContentFilterTest, ARefusedWriteSaysWhichFileAndWhyAndKeepsEverythingShown) {
  for (const char* file : {u8"敏感词.txt", u8"部署配置.ini"}) {
    SCOPED_TRACE(file);
    FakeContentFilterView view;
    ContentFilterPresenter editor(view);
    editor.Open();
    // Blocked after Open, so that opening succeeds and the failure comes from the save.
    BlockSettingFile(G(file));
    view.list = G(u8"坏词");
    view.answers = 1;
    editor.Save();
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_TRUE(TellsRefusedWrite(view.messages[0], SettingPath(G(file))));
    EXPECT_TRUE(editor.Unsaved());
    EXPECT_EQ(Gbk{view.list}, Gbk{G(u8"坏词")});
    EXPECT_NE(Gbk{view.status}, Gbk{G(u8"已保存，下一条消息起使用新的列表和设置")});
    // The list is written first: a refused [过滤] says the list went through.
    const bool list_first = std::string(file) == u8"部署配置.ini";
    EXPECT_NE(GbkToUtf8(view.messages[0]).find(list_first ? u8"敏感词.txt 已经保存；[过滤] 的设置没有保存"
                                                          : u8"这次修改没有保存"),
              std::string::npos)
        << GbkToUtf8(view.messages[0]);
    // In the first pass the list itself was refused, so no regular file with text is expected
    // there; in the second it was written before the settings failed.
    EXPECT_EQ(ListFile(), list_first ? u8"坏词" : "");
    editor.CloseRequested();
    EXPECT_EQ(view.asked.size(), 1u) << "the settings were not saved, so closing asks";
    // Clears both paths for the next pass. In the first pass both lines name the same file, and
    // the second call then just returns false, as removing a missing path is not an error.
    std::filesystem::remove(std::filesystem::u8path(GbkToUtf8(SettingPath(G(file)))));
    std::filesystem::remove(std::filesystem::u8path(GbkToUtf8(SettingPath(G(u8"敏感词.txt")))));
  }

  // A hint that cannot be one INI line is refused before anything is written.
  editor_.Open();
  // The tab is the control character that gets the hint refused.
  view_.hint = "a\tb";
  editor_.Save();
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(Gbk{view_.messages[0]}, Gbk{G(u8"提示|拦截提示不能包含换行或控制字符")});
  EXPECT_EQ(ReadRaw(G(u8"部署配置.ini")), "");
}

// After a failed read the editor shows an empty list that says nothing about the file, so a save
// could wipe entries the user never saw. The test follows the question through a no, a yes and a
// later save.
TEST_F(ContentFilterTest, AListFileThatCannotBeReadIsReplacedOnlyWhenTheUserSaysSo) {
  WriteRaw(G(u8"敏感词.txt"), G(u8"旧词\r\n"));
  {
    // Lives only in this block, so the read fails while opening and the file is within reach again
    // by the time of the save.
    FileFaults faults;
    faults.FailReads(SettingPath(G(u8"敏感词.txt")), -1);  // another program holds it
    editor_.Open();
  }
  EXPECT_EQ(view_.list, "");
  EXPECT_NE(GbkToUtf8(view_.status).find(u8"读不出来"), std::string::npos) << GbkToUtf8(view_.status);
  view_.list = G(u8"新词");
  editor_.Save();
  ASSERT_EQ(view_.asked.size(), 1u);
  EXPECT_NE(GbkToUtf8(view_.asked[0]).find(u8"保存会用这里的列表替换它"), std::string::npos);
  EXPECT_TRUE(view_.messages.empty());
  EXPECT_EQ(ListFile(), u8"旧词\r\n") << "否 keeps the file";
  // A no stops the whole save: the settings, which come after the list, are not written either.
  EXPECT_EQ(ReadRaw(G(u8"部署配置.ini")), "");
  view_.answer_yes = true;
  editor_.Save();
  EXPECT_EQ(view_.asked.size(), 2u);
  EXPECT_EQ(ListFile(), u8"新词");
  editor_.Save();
  EXPECT_EQ(view_.asked.size(), 2u) << "once saved, the file is the editor's";
}

TEST_F(ContentFilterTest, TheCountTakesWhatTheListTakesUpToTheLongestEntry) {
  editor_.Open();
  std::string longest_gbk;  // 64 characters, each two bytes
  for (std::size_t i = 0; i < filter::kLongestEntryChars; ++i) longest_gbk += G(u8"啊");
  // Five lines: 64 characters are accepted, 65 are one too many, the line of spaces and the
  // comment are skipped, and "ab" is accepted. That makes two entries and one line reported as
  // having no effect.
  view_.list = longest_gbk + "\r\n" + longest_gbk + G(u8"啊") + "\r\n  \r\n#x\r\nab";
  editor_.ListEdited();
  EXPECT_EQ(Gbk{view_.count}, Gbk{G(u8"共 2 条，另有 1 行不会生效（超过 64 个字、超过 100000 条，或只有标点）")});
  // With no rejected line left, the second half of the count text disappears too.
  view_.list = "";
  editor_.ListEdited();
  EXPECT_EQ(Gbk{view_.count}, Gbk{G(u8"共 0 条")});
}

// The phrase is judged twice, as a question and as an answer, and each has its own result text.
// The two are independent: a blocked question still shows what would happen to the same words in
// an answer.
TEST_F(ContentFilterTest, TheTestPhraseGoesThroughTheListAndSettingsBeingEditedAndNothingIsSaved) {
  editor_.Open();
  view_.list = G(u8"敏感\r\n坏词");
  editor_.ListEdited();
  // Answer modes are 0 replace, 1 block and 2 off; link modes are 0 keep and 1 remove. In the
  // second row the entry 敏感 also matches 敏 感, and the result quotes the phrase's own spelling. In
  // the fifth row both steps apply to the answer: the link gives way to its placeholder and 坏词
  // becomes two stars.
  struct Case {
    const char* phrase;
    bool questions;
    int answers, links;
    const char* hint;
    const char* question;  // UTF-8
    const char* answer;
  } cases[] = {
      {u8"说坏词了", true, 0, 0, u8"不说",
       u8"拦截（第 2 行“坏词”，命中“坏词”）：不请求模型，回复“不说”", u8"发送：说**了"},
      {u8"这是敏 感的", true, 1, 0, "",
       u8"拦截（第 1 行“敏感”，命中“敏 感”）：不请求模型，什么也不回复",
       u8"拦截：整个回答不发送也不记入历史，什么也不回复"},
      {u8"说坏词了", false, 2, 0, u8"不说", u8"提问过滤已关：照常请求模型（第 2 行“坏词”，命中“坏词”）", u8"原样发送"},
      {u8"你好", true, 0, 0, u8"不说", u8"不拦截：照常请求模型", u8"原样发送"},
      {u8"见 https://example.com/a 和坏词", true, 0, 1, u8"不说",
       u8"拦截（第 2 行“坏词”，命中“坏词”）：不请求模型，回复“不说”", u8"发送：见 [链接已省略] 和**"},
      {u8"见 https://example.com/a", true, 2, 1, u8"不说", u8"不拦截：照常请求模型", u8"发送：见 [链接已省略]"},
      {"", true, 0, 0, u8"不说", u8"请先输入要测试的话", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phrase);
    // The fields are set without SettingsEdited, so Test has to take them from the view at the
    // moment it is called.
    view_.phrase = G(c.phrase);
    view_.questions = c.questions;
    view_.answers = c.answers;
    view_.links = c.links;
    view_.hint = G(c.hint);
    editor_.Test();
    EXPECT_EQ(Gbk{view_.question_result}, Gbk{G(c.question)});
    EXPECT_EQ(Gbk{view_.answer_result}, Gbk{G(c.answer)});
  }
  // The list as edited now, not as it was when the window opened or last tested.
  view_.list = G(u8"你好");
  // The same phrase passed unchanged in the table above; with the new list its two characters
  // become two stars, although ListEdited was not called.
  view_.phrase = G(u8"你好");
  view_.answers = 0;
  editor_.Test();
  EXPECT_EQ(Gbk{view_.answer_result}, Gbk{G(u8"发送：**")});
  EXPECT_EQ(ReadRaw(G(u8"敏感词.txt")), "");
  EXPECT_EQ(ReadRaw(G(u8"部署配置.ini")), "");
}

// Goes through four attempts to close: nothing changed, a change with the answer no, the change
// put back, and a change with the answer yes.
TEST_F(ContentFilterTest, ClosingAsksOnlyWhenSomethingDiffersFromWhatIsSaved) {
  editor_.Open();
  editor_.CloseRequested();
  EXPECT_EQ(view_.closed, 1);
  EXPECT_TRUE(view_.asked.empty());

  view_.links = 1;
  editor_.CloseRequested();
  ASSERT_EQ(view_.asked.size(), 1u);
  EXPECT_EQ(Gbk{view_.asked[0]}, Gbk{G(u8"提示|修改尚未保存，确定放弃吗？")});
  // Still 1 from the first attempt: the answer was no, so the window stays open.
  EXPECT_EQ(view_.closed, 1);
  // The settings are compared with the saved values, so a change that was undone counts as no
  // change.
  view_.links = 0;  // put back: nothing to lose
  view_.phrase = G(u8"试一试");  // the test phrase is not a setting
  editor_.CloseRequested();
  EXPECT_EQ(view_.asked.size(), 1u);
  EXPECT_EQ(view_.closed, 2);
  view_.list = G(u8"新词");
  view_.answer_yes = true;
  editor_.CloseRequested();
  EXPECT_EQ(view_.asked.size(), 2u);
  EXPECT_EQ(view_.closed, 3);
  // Agreeing to discard closes the window without writing the list.
  EXPECT_EQ(ReadRaw(G(u8"敏感词.txt")), "");
}

}  // namespace
}  // namespace zevrin::testing
