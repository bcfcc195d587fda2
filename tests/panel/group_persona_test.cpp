// 本群人设's presenter against real INI files: what is shown, what a save writes, a refused write,
// the length the store can read back, and closing with and without changes.
#include "panel/group_persona.h"

#include <gtest/gtest.h>

#include "config/config_test_dir.h"
#include "config/ini_store.h"
#include "config/paths.h"
#include "config/persona.h"
#include "config/settings.h"
#include "panel_fakes.h"
#include "support/gbk_print.h"

namespace zevrin::testing {
namespace {

// Runs the persona window's presenter on a fake view that keeps the text box in a plain string and
// counts closes instead of going away. Open loads the stored text into the view and must come
// first, since later close requests compare against it. Save takes the text back from the view,
// and only a successful write runs the callback and closes the window. Line breaks are CRLF in the
// box but an escaped form in the file, so tests check both sides.
class FakeGroupPersonaView : public GroupPersonaView, public FakeDialogParts {
 public:
  std::string heading, text;

  void SetHeading(const std::string& t) override { heading = t; }
  void SetPersonaText(const std::string& t) override { text = t; }
  std::string PersonaText() const override { return text; }
  void ShowMessage(std::string_view t, std::string_view title) override { Told(t, title); }
  bool Confirm(std::string_view t, std::string_view title) override { return Asked(t, title); }
  void Close() override { ++closed; }
};

class GroupPersonaTest : public ConfigDirTest {
 protected:
  // Returns the raw value with its line breaks still escaped, whereas ReadGroupPersona gives the
  // text as the box shows it.
  std::string Stored(const char* group) {
    return ReadSetting(kGroupConfigFile, "987654", GroupRuleKey(group, kSuffixPersona), "<absent>");
  }

  FakeGroupPersonaView view_;
  int saved_ = 0;
  // The callback counts successful saves, so saved_ staying 0 shows that a refused or abandoned
  // edit was not announced.
  GroupPersonaPresenter window_{view_, "987654", "20001", G(u8"测试群"), [this] { ++saved_; }};
};

TEST_F(GroupPersonaTest, OpensOnTheStoredPersonaAndSavesItWithItsLinesBesideTheGroupsRules) {
  WriteRaw(G(u8"群聊配置.ini"), G(u8"[987654]\r\n20001全部回复=开\r\n20001人设=\\多行\\一\\n二\r\n"));
  window_.Open();
  EXPECT_EQ(Gbk{view_.heading}, Gbk{G(u8"群：测试群（20001）    账号：987654")});
  EXPECT_EQ(Gbk{view_.text}, Gbk{G(u8"一\r\n二")});

  view_.text = G(u8"你是本群的猫娘。\r\n说话带“喵”。");
  window_.Save();
  EXPECT_TRUE(view_.messages.empty());
  EXPECT_EQ(Gbk{Stored("20001")}, Gbk{G(u8"\\多行\\你是本群的猫娘。\\n说话带“喵”。")});
  EXPECT_EQ(Gbk{ReadSetting(kGroupConfigFile, "987654", G(u8"20001全部回复"), "")}, Gbk{G(u8"开")});
  EXPECT_EQ(saved_, 1);
  EXPECT_EQ(view_.closed, 1);

  // Emptied, the group goes back to the account's persona: the key goes.
  FakeGroupPersonaView again;
  // Built without the callback, so the save below also covers the case where nobody is to be told.
  GroupPersonaPresenter reopened(again, "987654", "20001", "x");
  reopened.Open();
  EXPECT_EQ(Gbk{again.text}, Gbk{G(u8"你是本群的猫娘。\r\n说话带“喵”。")});
  // A lone line break counts as empty: the key is removed, not stored with a blank value.
  again.text = "\r\n";
  reopened.Save();
  EXPECT_EQ(Stored("20001"), "<absent>");
  EXPECT_EQ(again.closed, 1);
}

TEST_F(GroupPersonaTest, APersonaUpToWhatTheStoreReadsBackIsSavedWholeAndOnePastIsRefused) {
  window_.Open();
  // One byte over the limit. The text has no line break, so it needs no marker and its own length
  // is what counts.
  view_.text = std::string(kIniValueLimit + 1, 'a');
  window_.Save();
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_NE(view_.messages[0].find(std::to_string(kIniValueLimit + 1)), std::string::npos) << GbkToUtf8(view_.messages[0]);
  EXPECT_EQ(Stored("20001"), "<absent>");
  EXPECT_EQ(view_.closed, 0);
  EXPECT_EQ(view_.text.size(), kIniValueLimit + 1) << "the text stays for shortening";

  // The stored form counts: each line break is two bytes there, as in the box.
  view_.text = std::string(kIniValueLimit - 7, 'b') + "\r\n";  // "\多行\" is 6 bytes, the break 2
  // Stored size is 6 + (limit - 7) + 2 = limit + 1, so this is refused although the text in the
  // box is five bytes under the limit.
  window_.Save();
  EXPECT_EQ(view_.messages.size(), 2u);
  view_.text = std::string(kIniValueLimit, 'c');
  window_.Save();
  EXPECT_EQ(view_.messages.size(), 2u);
  // Compares the whole value because a read that cut it short would otherwise pass unnoticed.
  EXPECT_EQ(ReadGroupPersona("987654", "20001"), view_.text) << "read back whole";
  EXPECT_EQ(view_.closed, 1);
}

TEST_F(GroupPersonaTest, ARefusedWriteSaysWhichFileAndWhyAndTheWindowStaysWithItsText) {
  window_.Open();
  // Blocked only after Open, so the failure belongs to the save and not to loading.
  BlockSettingFile(kGroupConfigFile);
  view_.text = G(u8"新的人设");
  window_.Save();
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_TRUE(TellsRefusedWrite(view_.messages[0], SettingPath(kGroupConfigFile)));
  EXPECT_EQ(view_.closed, 0);
  EXPECT_EQ(saved_, 0);
  EXPECT_EQ(Gbk{view_.text}, Gbk{G(u8"新的人设")});
  // Not saved, so closing asks.
  window_.CloseRequested();
  EXPECT_EQ(view_.asked.size(), 1u);
}

TEST_F(GroupPersonaTest, ClosingAsksOnlyWhenTheTextChangedAndNoKeepsTheWindow) {
  WriteRaw(G(u8"群聊配置.ini"), G(u8"[987654]\r\n20001人设=旧的\r\n"));
  window_.Open();
  window_.CloseRequested();
  EXPECT_TRUE(view_.asked.empty());
  // The fake only counts closes, so the same presenter can go on being used below.
  EXPECT_EQ(view_.closed, 1);

  view_.text = G(u8"旧的了");
  window_.CloseRequested();
  ASSERT_EQ(view_.asked.size(), 1u);
  EXPECT_EQ(Gbk{view_.asked[0]}, Gbk{G(u8"提示|修改尚未保存，确定放弃吗？")});
  // answer_yes is false by default, so the first question is answered no and the count stays at 1.
  EXPECT_EQ(view_.closed, 1);
  view_.answer_yes = true;
  window_.CloseRequested();
  EXPECT_EQ(view_.closed, 2);
  EXPECT_EQ(Gbk{Stored("20001")}, Gbk{G(u8"旧的")});
  // The comparison is with the text as loaded, not with a flag set on the first edit. The two
  // questions counted below are the earlier no and yes.
  view_.text = G(u8"旧的");  // typed back as it was: nothing to lose
  window_.CloseRequested();
  EXPECT_EQ(view_.asked.size(), 2u);
  EXPECT_EQ(saved_, 0);
}

}  // namespace
}  // namespace zevrin::testing
