// 自定义API: the editor's writes, the names the group pipeline matches, and the trial request.
#include "panel/custom_api.h"

#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "config/ini_store.h"
#include "config/paths.h"
#include "config/settings.h"
#include "customapi/command_names.h"
#include "messaging/test_data_dir.h"
#include "peers/local_peer.h"
#include "support/gbk_print.h"
#include "system/system.h"

namespace zevrin::testing {
namespace {

using F = CustomApiView::Field;
using Names = std::vector<std::string>;

// An editor window held in plain fields. Setters store what the presenter shows, getters return
// what a test typed or picked, and indices follow the order of the list boxes, with -1 for no
// selection.
class FakeCustomApiView : public CustomApiView {
 public:
  void SetCommandNames(const std::vector<std::string>& n) override {
    names = n;
    selected = -1;  // refilling a list box drops its selection
  }
  int SelectedCommand() override { return selected; }
  std::string Text(Field f) override { return texts[f]; }
  void SetText(Field f, std::string_view t) override { texts[f] = std::string(t); }
  void SelectMethod(int i) override { method = i; }
  // With nothing selected the text is empty, as in SendTypeText, so an index that was not set
  // cannot pass for GET.
  std::string MethodText() override { return method == 0 ? "GET" : method == 1 ? "POST" : ""; }
  void SelectSendType(int i) override { type = i; }
  std::string SendTypeText() override {
    // The literals are UTF-8 and converted on return, since the panel's texts are GBK.
    const char* items[] = {u8"文本", u8"图片", u8"视频"};
    return type >= 0 && type < 3 ? G(items[type]) : "";
  }
  int ShowMenu(const std::vector<std::string>& items) override {
    menus.push_back(items);
    return menu_choice;
  }
  void ShowMessage(std::string_view text, std::string_view title) override {
    messages.push_back(Gbk{std::string(title) + "|" + std::string(text)});
  }
  // Runs the work at once on the calling thread, so the answer is already in the view when
  // SendRequest returns. The counter shows whether a request was tried at all.
  void RunBlocking(const std::function<void()>& work) override {
    ++blocking_runs;
    work();
  }

  Names names;
  int selected = -1;
  std::map<Field, std::string> texts;
  int method = -1, type = -1;
  std::vector<std::vector<std::string>> menus;
  int menu_choice = 0;
  std::vector<Gbk> messages;
  int blocking_runs = 0;
};

class CustomApiTest : public ::testing::Test {
 protected:
  // The command names are shared by the whole process, so they are emptied before and after each
  // test.
  void SetUp() override { ReplaceCustomCommandNames({}); }
  void TearDown() override { ReplaceCustomCommandNames({}); }
  void Fill(const std::string& command, const std::string& url) {
    view_.texts[F::kCommand] = command;
    view_.texts[F::kUrl] = url;
  }
  std::string Stored(const std::string& command, const char* key) {
    // The fallback separates a key that was not written from one stored empty, which the saved
    // 发送内容 below depends on.
    return ReadSetting(kCustomApiFile, command, key, "<none>");
  }
  // The raw bytes show stray text that lookups by section and key would pass over.
  std::string File() {
    Bytes raw;
    sys::ReadFile(SettingPath(kCustomApiFile), &raw);
    return std::string(raw.begin(), raw.end());
  }

  TestDataDir dir_;
  FakeCustomApiView view_;
  CustomApiPresenter presenter_{view_};
};

TEST_F(CustomApiTest, OpeningShowsTheHelpTextTheFirstItemsAndTheFilesCommands) {
  // At this point there is no command file: opening still shows the defaults and publishes an
  // empty name list.
  presenter_.Open();
  EXPECT_EQ(view_.texts[F::kContent], kCustomApiHelpText);
  EXPECT_EQ(view_.method, 0);
  EXPECT_EQ(view_.type, 0);
  EXPECT_TRUE(view_.names.empty());
  EXPECT_TRUE(CustomCommandNames()->empty());

  // Written behind the page's back, so opening it again has to read the file anew.
  ASSERT_TRUE(WriteSetting(kCustomApiFile, G(u8"天气"), kKeyApiUrl, "http://w/"));
  ASSERT_TRUE(WriteSetting(kCustomApiFile, G(u8"笑话"), kKeyApiUrl, "http://j/"));
  presenter_.Open();
  EXPECT_EQ(view_.names, (Names{G(u8"天气"), G(u8"笑话")}));
  // The published names must equal the list shown, in the same order, since messages are matched
  // against them.
  EXPECT_EQ(*CustomCommandNames(), view_.names);
  // The help text begins and ends as the page shows it.
  const std::string help = kCustomApiHelpText;
  const std::string head = G(u8"json解析\r\n例1：\r\n{\r\n  \"code\":200,");
  const std::string tail = G(u8"}\r\n使用[json=data[0].contnet]取出content内容");
  EXPECT_EQ(help.substr(0, head.size()), head);
  // Stops the test before the subtraction below, which would wrap around if the help text were
  // shorter than the expected tail.
  ASSERT_GT(help.size(), tail.size());
  EXPECT_EQ(help.substr(help.size() - tail.size()), tail);
}

TEST_F(CustomApiTest, SaveWritesTheFiveKeysAndTheNamesFollow) {
  presenter_.Open();
  // Covers no command, no address and neither. Each is refused with the same message, and no file
  // is created.
  for (auto [command, url] : {std::pair{"", "http://x/"}, std::pair{"cmd", ""}, std::pair{"", ""}}) {
    Fill(command, url);
    presenter_.Save();
  }
  EXPECT_EQ(view_.messages, std::vector<Gbk>(3, Gbk{G(u8"提示|功能指令或API地址不能为空")}));
  EXPECT_FALSE(sys::FileExists(SettingPath(kCustomApiFile)));

  // Added after the page was opened. It turns up in the list after Save, which shows that the
  // names are reread from the file and not just extended by the saved command.
  ASSERT_TRUE(WriteSetting(kCustomApiFile, "old", kKeyApiUrl, "http://old/"));
  Fill(G(u8"天气"), "http://api/weather");
  view_.texts[F::kParams] = "city=x";
  // Index 1 is POST and index 2 is 视频; the stored values are these texts, not the indices.
  view_.method = 1;
  view_.type = 2;
  presenter_.Save();  // the help text still in place: an empty 发送内容
  EXPECT_EQ(Stored(G(u8"天气"), kKeyApiUrl), "http://api/weather");
  EXPECT_EQ(Stored(G(u8"天气"), kKeyApiParams), "city=x");
  EXPECT_EQ(Stored(G(u8"天气"), kKeyApiMethod), "POST");
  EXPECT_EQ(Stored(G(u8"天气"), kKeyApiContent), "");
  EXPECT_EQ(Gbk{Stored(G(u8"天气"), kKeyApiSendType)}, Gbk{G(u8"视频")});
  EXPECT_EQ(view_.names, (Names{"old", G(u8"天气")}));  // new sections come last, as in the file
  EXPECT_EQ(*CustomCommandNames(), view_.names);
  EXPECT_EQ(view_.texts[F::kUrl], "http://api/weather");  // the editor keeps its contents

  // Saving under another text makes a second command; the old one stays.
  view_.texts[F::kCommand] = G(u8"天气2");
  // Replaces the help text, so this time the content is stored as typed.
  view_.texts[F::kContent] = "[json=data.temp]";
  presenter_.Save();
  EXPECT_EQ(view_.names, (Names{"old", G(u8"天气"), G(u8"天气2")}));
  EXPECT_EQ(Stored(G(u8"天气2"), kKeyApiContent), "[json=data.temp]");
}

TEST_F(CustomApiTest, ValuesWithLineBreaksKeepTheirFirstLineAndAddNothingToTheFile) {
  presenter_.Open();
  Fill("cmd", "http://x/");
  // Stored whole, the second line would open a section of its own and the third would give it an
  // address. Cutting at the first break leaves "[json=a]".
  view_.texts[F::kContent] = "[json=a]\r\n[evil]\r\nAPI地址=http://elsewhere/";
  // A bare \n cuts the value just as \r\n does: "p=1\nq=2" is stored as "p=1".
  view_.texts[F::kParams] = "p=1\nq=2";
  presenter_.Save();
  EXPECT_EQ(Stored("cmd", kKeyApiContent), "[json=a]");
  EXPECT_EQ(Stored("cmd", kKeyApiParams), "p=1");
  EXPECT_EQ(SectionNames(SettingPath(kCustomApiFile)), Names{"cmd"});
  EXPECT_EQ(*CustomCommandNames(), Names{"cmd"});
  EXPECT_EQ(File().find("evil"), std::string::npos);
}

TEST_F(CustomApiTest, SelectingACommandShowsItsStoredValues) {
  // The first section has all five keys. The second lacks two of them and names a method and a
  // type that the lists do not offer.
  ASSERT_TRUE(sys::WriteFileAtomic(
      SettingPath(kCustomApiFile),
      G(u8"[视频]\r\nAPI地址=http://v/\r\n提交参数=a=1\r\n提交方式=POST\r\n发送内容=[json=url]\r\n发送类型=视频\r\n"
        u8"[odd]\r\nAPI地址=http://o/\r\n提交方式=PUT\r\n发送类型=音频\r\n")));
  presenter_.Open();
  // An answer belongs to the command it was tried with, so selecting another must clear it.
  view_.texts[F::kDebugReply] = "earlier answer";
  view_.selected = 0;
  presenter_.CommandSelected();
  EXPECT_EQ(Gbk{view_.texts[F::kCommand]}, Gbk{G(u8"视频")});
  EXPECT_EQ(view_.texts[F::kUrl], "http://v/");
  EXPECT_EQ(view_.texts[F::kParams], "a=1");
  EXPECT_EQ(view_.method, 1);
  EXPECT_EQ(view_.texts[F::kContent], "[json=url]");
  EXPECT_EQ(view_.type, 2);
  EXPECT_EQ(view_.texts[F::kDebugReply], "");

  view_.selected = 1;  // unknown method and type leave both lists as they were
  presenter_.CommandSelected();
  EXPECT_EQ(view_.texts[F::kUrl], "http://o/");
  // Keys absent from the section empty their fields. Otherwise a=1 and [json=url] from the first
  // command would be left standing and could be saved under the second.
  EXPECT_EQ(view_.texts[F::kParams], "");
  EXPECT_EQ(view_.texts[F::kContent], "");
  EXPECT_EQ(view_.method, 1);
  EXPECT_EQ(view_.type, 2);
}

TEST_F(CustomApiTest, DeleteFromTheMenuRemovesTheSectionAndTheName) {
  ASSERT_TRUE(WriteSetting(kCustomApiFile, "a", kKeyApiUrl, "http://a/"));
  ASSERT_TRUE(WriteSetting(kCustomApiFile, "b", kKeyApiUrl, "http://b/"));
  presenter_.Open();
  // Filling the list left the selection at -1.
  presenter_.RightClicked();  // nothing selected: no menu
  EXPECT_TRUE(view_.menus.empty());

  view_.selected = 0;
  view_.menu_choice = -1;  // dismissed
  presenter_.RightClicked();
  EXPECT_EQ(view_.menus.back(), Names{G(u8"删除")});
  EXPECT_EQ(view_.names, (Names{"a", "b"}));

  view_.menu_choice = 0;
  presenter_.RightClicked();
  EXPECT_EQ(view_.names, Names{"b"});
  // The deletion refilled the list and dropped the selection, so the remaining row has to be
  // picked again.
  view_.selected = 0;
  presenter_.RightClicked();
  EXPECT_TRUE(view_.names.empty());
  EXPECT_TRUE(CustomCommandNames()->empty());
  EXPECT_TRUE(SectionNames(SettingPath(kCustomApiFile)).empty());
}

TEST_F(CustomApiTest, SendRequestShowsTheRawAnswer) {
  peers::LocalPeer peer;
  ASSERT_TRUE(peer.Start());
  peer.On("POST", "/api", peers::PeerReply::Json(u8"{\"code\":200,\"msg\":\"请求成功\"}"));
  presenter_.Open();
  presenter_.SendRequest();  // no address: nothing at all
  EXPECT_EQ(view_.blocking_runs, 0);
  EXPECT_EQ(peer.RequestCount(), 0u);

  // The command is left empty on purpose: a trial needs an address but no name.
  Fill("", peer.Url("/api"));
  view_.texts[F::kParams] = "q=1";
  // With POST the parameters travel in the request body, which is checked below.
  view_.method = 1;
  presenter_.SendRequest();
  EXPECT_EQ(view_.blocking_runs, 1);
  // The peer answers in UTF-8 and the box shows GBK. The JSON is otherwise shown as received, with
  // nothing extracted from it.
  EXPECT_EQ(Gbk{view_.texts[F::kDebugReply]}, Gbk{G(u8"{\"code\":200,\"msg\":\"请求成功\"}")});
  ASSERT_EQ(peer.RequestCount(), 1u);
  EXPECT_EQ(peer.LastRequest().method, "POST");
  EXPECT_EQ(peer.LastRequest().body, "q=1");
  EXPECT_TRUE(view_.messages.empty());
  EXPECT_FALSE(sys::FileExists(SettingPath(kCustomApiFile)));  // a trial writes nothing

  // The box still holds the previous answer here, so finding it empty afterwards proves that the
  // failure cleared it.
  view_.texts[F::kUrl] = peer.Url("/missing-host-path");
  peer.Stop();
  presenter_.SendRequest();  // a failed request empties the box
  EXPECT_EQ(view_.texts[F::kDebugReply], "");
}

TEST_F(CustomApiTest, ARefusedSaveSaysWhichFileAndWhyAndKeepsTheEditor) {
  const std::string path = SettingPath(kCustomApiFile);
  // A directory under the file's name makes the save fail.
  std::filesystem::create_directories(std::filesystem::u8path(GbkToUtf8(path)));
  Fill(G(u8"天气"), "http://api/");
  view_.method = 1;
  view_.type = 0;
  presenter_.Save();
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages[0].bytes.rfind(G(u8"保存失败|"), 0), 0u);
  EXPECT_NE(view_.messages[0].bytes.find(path), std::string::npos) << GbkToUtf8(view_.messages[0].bytes);
  EXPECT_EQ(Gbk{view_.texts[F::kCommand]}, Gbk{G(u8"天气")});
  EXPECT_EQ(view_.texts[F::kUrl], "http://api/");
  // The name is not published when the write fails, so messages cannot match a command that was
  // not stored.
  EXPECT_TRUE(CustomCommandNames()->empty());
}

}  // namespace
}  // namespace zevrin::testing
