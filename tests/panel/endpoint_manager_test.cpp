// 接口管理: checking entries, editing the working copy, saving to 部署配置.ini and replacing the
// lists in use while message threads ask questions.
#include "panel/endpoint_manager.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "config/answer_settings.h"
#include "config/deployment.h"
#include "config/deployment_save.h"
#include "config/model_parameters.h"
#include "config/paths.h"
#include "formats/gbk_text.h"
#include "conversation/ask.h"
#include "messaging/test_data_dir.h"
#include "peers/local_peer.h"
#include "support/gbk_print.h"
#include "system/system.h"

namespace zevrin::testing {
namespace {

constexpr EntryListKind kUrl = EntryListKind::kEndpoint;
constexpr EntryListKind kKey = EntryListKind::kKey;
constexpr EntryListKind kModel = EntryListKind::kModel;
constexpr int kHint = kDialogueFieldCount - 1;  // the failure hint's field
constexpr int kMarkdown = 0, kShowReason = 1, kStream = 2, kPiecewise = 3;  // kDialogueSwitches

class FakeEndpointView : public EndpointManagerView {
 public:
  struct List {
    std::vector<std::string> rows;
    int selected = -1;
    std::string input;
  };
  void SetRows(EntryListKind l, const std::vector<std::string>& rows) override {
    At(l).rows = rows;
    for (const auto& r : rows) every_row_shown.push_back(r);
  }
  void SelectRow(EntryListKind l, int row) override { At(l).selected = row; }
  int SelectedRow(EntryListKind l) override { return At(l).selected; }
  std::string InputText(EntryListKind l) override { return At(l).input; }
  void SetInputText(EntryListKind l, std::string_view text) override { At(l).input = std::string(text); }
  void SetDialogueText(int field, std::string_view text) override { dialogue[field] = std::string(text); }
  std::string DialogueText(int field) override { return dialogue[field]; }
  void SetDialogueSwitch(int index, bool on) override { switches[index] = on; }
  bool DialogueSwitchOn(int index) override { return switches[index]; }
  void SetFallbackText(EntryListKind l, std::string_view text) override {
    fallback[static_cast<int>(l)] = std::string(text);
  }
  std::string FallbackText(EntryListKind l) override { return fallback[static_cast<int>(l)]; }
  void SetModelParametersText(std::string_view text) override { parameters = std::string(text); }
  std::string ModelParametersText() override { return parameters; }
  void SetStatus(std::string_view text) override { status = std::string(text); }
  void ShowMessage(std::string_view text, std::string_view title) override {
    messages.push_back(Gbk{std::string(title) + "|" + std::string(text)});
  }
  bool Confirm(std::string_view, std::string_view) override {
    ++confirms;
    return confirm_answer;
  }
  void Close() override { closed = true; }

  // The enum value is the index into each array of three, so the kinds must run from 0 to 2; tests
  // that write fallback[0] rely on the endpoint being 0.
  List& At(EntryListKind l) { return lists[static_cast<int>(l)]; }
  std::vector<Gbk> Rows(EntryListKind l) {
    std::vector<Gbk> out;
    for (const auto& r : At(l).rows) out.push_back(Gbk{r});
    return out;
  }

  List lists[3];
  std::string dialogue[kDialogueFieldCount];
  bool switches[kDialogueSwitchCount] = {};
  std::string fallback[3];
  std::string parameters;
  std::vector<std::string> every_row_shown;
  std::vector<Gbk> messages;
  std::string status;
  bool confirm_answer = false;
  int confirms = 0;
  bool closed = false;
};

// Starts each test with one endpoint, one key and one model in use. They are set directly, not
// read from a file, so Open shows them even when a test has written other entries to the
// deployment file.
class EndpointManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReplaceEntryLists({{{"http://old/v1/chat/completions"}, {"sk-old-0000"}, {"m-old"}}});
  }
  void TearDown() override { ClearEntryLists(); }

  // Types `value` into the list's edit and clicks the button.
  void Type(EntryListKind l, const std::string& value) { view_.At(l).input = value; }
  void AddValue(EntryListKind l, const std::string& value) {
    Type(l, value);
    presenter_.Add(l);
  }
  // Plays a user's click: the selection must be in the view before the presenter is told, because
  // RowSelected is given only the list and has to read the row from the view.
  void Select(EntryListKind l, int row) {
    view_.At(l).selected = row;
    presenter_.RowSelected(l);
  }
  std::string DeploymentPath() const { return SettingPath(kDeploymentFile); }

  TestDataDir dir_;
  // view_ and saved_calls_ stand before presenter_, which is built from them: members are created
  // in this order and destroyed in reverse, so both outlive it.
  FakeEndpointView view_;
  int saved_calls_ = 0;
  EndpointManagerPresenter presenter_{view_, [this] { ++saved_calls_; }};
};

// The scheme may be in capitals and a host is required; port 99999 fails because ports end at
// 65535. Keys go into the Authorization header, where a line break would start a further header,
// so they are plain ASCII without spaces. Model names may hold spaces and Chinese text, but no
// line break.
TEST(CheckEntryValue, AcceptsWhatCanBeStoredAndSentOnly) {
  struct Case {
    EntryListKind list;
    const char* value;
    bool ok;
  } cases[] = {
      {kUrl, "https://api.example.org/v1/chat/completions", true},
      {kUrl, "HTTP://127.0.0.1:8080/v1/chat/completions", true},
      {kUrl, "http://[::1]/x", true},
      {kUrl, "ftp://example.org/v1", false},
      {kUrl, "example.org/v1/chat/completions", false},
      {kUrl, "https://", false},
      {kUrl, "http:///path", false},
      {kUrl, "http://host:99999/", false},
      {kUrl, "http://host/a b", false},
      {kUrl, "http://host/a\x01", false},
      {kUrl, "", false},
      {kKey, "sk-abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMN", true},
      {kKey, "k", true},
      {kKey, "sk-abc def", false},
      {kKey, "sk-abc\r\nX-Injected: 1", false},
      {kKey, u8"sk-密钥", false},
      {kKey, "", false},
      {kModel, "gemini-1.5-pro-latest", true},
      {kModel, u8"模型 名称", true},
      {kModel, "m\r\nx", false},
      {kModel, "", false},
  };
  // CheckEntryValue returns the refusal text, so an empty result means accepted.
  for (const Case& c : cases)
    EXPECT_EQ(CheckEntryValue(c.list, G(c.value)).empty(), c.ok) << static_cast<int>(c.list) << " " << c.value;
}

TEST(EntryRowText, KeysShowOnlyTheirLastFourCharacters) {
  // Four stars whatever the length: a 51-character key keeps its last four in view.
  EXPECT_EQ(Gbk{EntryRowText(kKey, 2, "sk-0123456789abcd")}, Gbk{G(u8"密钥2  ****abcd")});
  EXPECT_EQ(Gbk{EntryRowText(kKey, 1, "sk-" + std::string(44, 'x') + "7890")}, Gbk{G(u8"密钥1  ****7890")});
  // The last four characters would be the whole key here, so only the stars appear.
  EXPECT_EQ(Gbk{EntryRowText(kKey, 1, "abcd")}, Gbk{G(u8"密钥1  ****")});
  EXPECT_EQ(Gbk{EntryRowText(kUrl, 10, "http://h/")}, Gbk{G(u8"接口10  http://h/")});
  EXPECT_EQ(Gbk{EntryRowText(kModel, 1, "m")}, Gbk{G(u8"对话模型1  m")});
}

TEST_F(EndpointManagerTest, EditsSaveToTheFileAndReplaceTheListsInUse) {
  // The file's other sections stay; a fourth old endpoint line must not survive the save.
  std::string file = G(u8"[公告]\r\n链接=https://note/x\r\n[接口]\r\n1=http://a/\r\n2=http://b/\r\n3=http://c/\r\n"
                       u8"4=http://d/\r\n[头像]\r\n服务=avatar.local\r\n");
  ASSERT_TRUE(sys::WriteFileAtomic(DeploymentPath(), file));
  presenter_.Open();
  // The rows come from the lists in use, not from the four endpoints just written to the file.
  EXPECT_EQ(view_.Rows(kUrl), (std::vector<Gbk>{Gbk{G(u8"接口1  http://old/v1/chat/completions")}}));
  EXPECT_EQ(view_.Rows(kKey), (std::vector<Gbk>{Gbk{G(u8"密钥1  ****0000")}}));

  Select(kUrl, 0);
  EXPECT_EQ(view_.At(kUrl).input, "http://old/v1/chat/completions");  // endpoints come back to edit
  Select(kKey, 0);
  EXPECT_EQ(view_.At(kKey).input, "");  // a key never does

  AddValue(kUrl, "  https://two.example/v1/chat/completions ");
  AddValue(kUrl, "http://three.example/v1/chat/completions");
  EXPECT_EQ(view_.At(kUrl).selected, 2);
  EXPECT_EQ(view_.At(kUrl).input, "");
  // Acts on the row just added, which Add left selected: old, two, three becomes old, three, two.
  // Deleting row 0 then leaves three, two with the selection on index 0, now a different entry.
  presenter_.MoveUp(kUrl);  // three above two
  Select(kUrl, 0);
  presenter_.Delete(kUrl);  // the old one goes
  EXPECT_EQ(view_.Rows(kUrl), (std::vector<Gbk>{Gbk{G(u8"接口1  http://three.example/v1/chat/completions")},
                                                Gbk{G(u8"接口2  https://two.example/v1/chat/completions")}}));
  EXPECT_EQ(view_.At(kUrl).selected, 0);
  // The selection follows the moved entry from 0 to 1, so the second call acts on the last row and
  // leaves the order two, three.
  presenter_.MoveDown(kUrl);
  presenter_.MoveDown(kUrl);  // already last: nothing
  EXPECT_EQ(view_.At(kUrl).selected, 1);
  EXPECT_EQ(presenter_.values()[0], (std::vector<std::string>{"https://two.example/v1/chat/completions",
                                                              "http://three.example/v1/chat/completions"}));

  const std::string new_key = "sk-NEWKEY0123456789wxyz";
  Select(kKey, 0);
  Type(kKey, new_key);
  presenter_.Change(kKey);
  EXPECT_EQ(view_.At(kKey).input, "");
  AddValue(kKey, "sk-second-key-9876");
  AddValue(kModel, "m-two");
  EXPECT_TRUE(presenter_.dirty());
  EXPECT_EQ(Gbk{view_.status}, Gbk{G(u8"有未保存的修改")});
  EXPECT_EQ(EntryCount(kUrl), 1);  // nothing in use changes before the save
  EXPECT_EQ(saved_calls_, 0);

  presenter_.Save();
  EXPECT_TRUE(view_.messages.empty());
  EXPECT_EQ(saved_calls_, 1);
  EXPECT_FALSE(presenter_.dirty());
  EXPECT_EQ(Gbk{view_.status}, Gbk{G(u8"已保存，下一条消息起使用新的设置")});

  const auto lists = EntryListsSnapshot();
  // Names resolve by position: the order after the moves is two, three, so 接口2 is three.
  EXPECT_EQ(lists->Resolve(kUrl, G(u8"接口2")), "http://three.example/v1/chat/completions");
  EXPECT_EQ(lists->Resolve(kKey, G(u8"密钥1")), new_key);
  EXPECT_EQ(lists->Resolve(kKey, G(u8"密钥3")), "");  // a stale choice resolves to nothing
  EXPECT_EQ(lists->Values(kModel), (std::vector<std::string>{"m-old", "m-two"}));

  // A start reads back exactly what is in use, and the other sections are intact.
  const DeploymentSettings read = ReadDeploymentSettings(DeploymentPath());
  EXPECT_EQ(read.endpoints, "https://two.example/v1/chat/completions\r\nhttp://three.example/v1/chat/completions");
  EXPECT_EQ(read.keys, new_key + "\r\nsk-second-key-9876");
  EXPECT_EQ(read.models, "m-old\r\nm-two");
  EXPECT_EQ(read.notice_link, "https://note/x");
  EXPECT_EQ(read.avatar_host, "avatar.local");
  Bytes raw;
  ASSERT_TRUE(sys::ReadFile(DeploymentPath(), &raw));
  // The raw bytes are searched, not the parsed settings, because reading the settings turns a
  // sealed key back into its plain form.
  const std::string text(raw.begin(), raw.end());
  // The save leaves two endpoints where the file had four, so the lines numbered 3 and 4 have to
  // be removed, not just 1 and 2 overwritten.
  EXPECT_EQ(text.find("http://d/"), std::string::npos) << text;
  // Stored as a start stores it: sealed on Windows, as typed where there is no key store.
  EXPECT_EQ(text.find(new_key) == std::string::npos, StoredKeyForm(new_key) != new_key) << text;

  // No key was ever shown whole, in any row at any time.
  for (const std::string& row : view_.every_row_shown) {
    EXPECT_EQ(row.find(new_key), std::string::npos) << GbkToUtf8(row);
    EXPECT_EQ(row.find("sk-second-key-9876"), std::string::npos) << GbkToUtf8(row);
    EXPECT_EQ(row.find("sk-old-0000"), std::string::npos) << GbkToUtf8(row);
  }
}

TEST_F(EndpointManagerTest, RefusalsShowABoxAndChangeNothing) {
  presenter_.Open();
  AddValue(kUrl, "www.example.org/v1/chat/completions");
  AddValue(kKey, "sk-with space");
  AddValue(kModel, "   ");
  Type(kUrl, "http://fine/");
  presenter_.Change(kUrl);  // no row selected
  presenter_.Delete(kKey);
  presenter_.MoveUp(kModel);
  EXPECT_EQ(view_.messages,
            (std::vector<Gbk>{Gbk{G(u8"提示|接口地址必须是以 http:// 或 https:// 开头的网址")},
                              Gbk{G(u8"提示|密钥只能由字母、数字和符号组成，不能有空格")},
                              Gbk{G(u8"提示|内容不能为空")}, Gbk{G(u8"提示|请先在列表中选择一项")},
                              Gbk{G(u8"提示|请先在列表中选择一项")}, Gbk{G(u8"提示|请先在列表中选择一项")}}));
  EXPECT_FALSE(presenter_.dirty());
  EXPECT_EQ(view_.Rows(kUrl).size(), 1u);
  // A refused entry stays in its edit so that it can be corrected.
  EXPECT_EQ(view_.At(kUrl).input, "http://fine/");

  view_.messages.clear();
  // m-old and the nine names m2 to m10 fill the list to its limit of 10, so m11 is the first to be
  // refused.
  for (int i = 2; i <= 10; ++i) AddValue(kModel, "m" + std::to_string(i));
  AddValue(kModel, "m11");
  EXPECT_EQ(view_.Rows(kModel).size(), 10u);
  EXPECT_EQ(view_.messages, (std::vector<Gbk>{Gbk{G(u8"提示|每个列表最多10项")}}));
}

TEST_F(EndpointManagerTest, ClosingWithUnsavedChangesAsksFirst) {
  presenter_.Open();
  presenter_.CloseRequested();  // nothing changed: closes without asking
  EXPECT_TRUE(view_.closed);
  EXPECT_EQ(view_.confirms, 0);

  view_.closed = false;
  AddValue(kModel, "m2");
  presenter_.CloseRequested();
  EXPECT_EQ(view_.confirms, 1);
  EXPECT_FALSE(view_.closed);
  view_.confirm_answer = true;
  presenter_.CloseRequested();
  EXPECT_TRUE(view_.closed);
  EXPECT_EQ(EntryCount(kModel), 1);  // discarded, never saved
}

TEST_F(EndpointManagerTest, NoModelLeftMeansTheBuiltInModelsAsAtTheNextStart) {
  presenter_.Open();
  Select(kModel, 0);
  presenter_.Delete(kModel);
  EXPECT_EQ(view_.At(kModel).selected, -1);
  presenter_.Save();
  // An empty model list is not stored as empty: the save puts the built-in models into use, writes
  // them to the file and shows them as two rows.
  EXPECT_EQ(EntryListsSnapshot()->Values(kModel),
            (std::vector<std::string>{"command-r-plus", "gemini-1.5-pro-latest"}));
  EXPECT_EQ(ReadDeploymentSettings(DeploymentPath()).models, kBuiltInModels);
  EXPECT_EQ(view_.Rows(kModel).size(), 2u);
}

TEST_F(EndpointManagerTest, DialogueSettingsShowWhatIsInUseAndSaveWithTheLists) {
  ASSERT_TRUE(sys::WriteFileAtomic(
      DeploymentPath(), G(u8"[对话]\r\n重试次数=5\r\n超时秒数=abc\r\n失败提示=\r\n额度提示=明天见\r\n去除Markdown=开\r\n")));
  presenter_.Open();
  EXPECT_EQ(view_.dialogue[0], "120");  // not a number: the default is what is in use
  EXPECT_EQ(view_.dialogue[2], "5");
  EXPECT_EQ(view_.dialogue[kHint], "");  // an empty hint stays empty: nothing is sent
  EXPECT_TRUE(view_.switches[kMarkdown]);

  // Each number at both ends of its range is stored and read back; one past either end is refused.
  for (int f = 0; f < kDialogueFieldCount - 1; ++f) {
    const DialogueField& field = kDialogueFields[f];
    for (int value : {field.low, field.high}) {
      presenter_.Open();
      view_.dialogue[f] = " " + std::to_string(value);
      presenter_.DialogueEdited();
      EXPECT_TRUE(presenter_.dirty());
      presenter_.Save();
      ASSERT_TRUE(view_.messages.empty()) << field.key << " " << value;
      EXPECT_EQ(view_.dialogue[f], std::to_string(value));
    }
    for (const std::string& bad : {std::to_string(field.low - 1), std::to_string(field.high + 1), std::string("1x")}) {
      view_.dialogue[f] = bad;
      presenter_.Save();
      ASSERT_EQ(view_.messages.size(), 1u) << field.key << " " << bad;
      view_.messages.clear();
    }
  }
  presenter_.Open();
  view_.dialogue[0] = "30";
  view_.dialogue[2] = "0";
  view_.dialogue[kHint] = G(u8"稍后再问我");
  view_.switches[kMarkdown] = false;
  presenter_.Save();
  const AnswerSettings a = ReadAnswerSettings();
  EXPECT_EQ(a.phase_timeout_s, 30);
  EXPECT_EQ(a.retries, 0);
  EXPECT_EQ(Gbk{a.failure_hint}, Gbk{G(u8"稍后再问我")});
  EXPECT_FALSE(a.strip_markdown);
  // A key the window does not show survives its saves.
  EXPECT_EQ(Gbk{ReadDialogueValue(G(u8"额度提示"), "absent")}, Gbk{G(u8"明天见")});

  view_.dialogue[kHint] = "a\r\nb";
  presenter_.Save();
  EXPECT_EQ(view_.messages, (std::vector<Gbk>{Gbk{G(u8"提示|失败提示不能包含换行或控制字符")}}));
  view_.messages.clear();
  view_.dialogue[kHint] = "";
  view_.dialogue[1] = "0";
  presenter_.Save();
  EXPECT_EQ(view_.messages, (std::vector<Gbk>{Gbk{G(u8"提示|总时限秒数必须是1到3600之间的整数")}}));
  EXPECT_EQ(Gbk{ReadAnswerSettings().failure_hint}, Gbk{G(u8"稍后再问我")});  // nothing saved
}

// The streaming, pacing, context and expiry keys: shown as in use, saved in the same one save, and a
// value out of its range refused before anything is written.
TEST_F(EndpointManagerTest, StreamingPacingContextAndExpirySaveInTheSameSave) {
  auto field = [](const char* key) {
    for (int i = 0; i < kDialogueFieldCount; ++i)
      if (std::string(kDialogueFields[i].key) == key) return i;
    ADD_FAILURE() << "no field " << GbkToUtf8(key);
    return 0;
  };
  ASSERT_TRUE(sys::WriteFileAtomic(DeploymentPath(), G(u8"[对话]\r\n流式请求=关\r\n分段间隔毫秒=20000\r\n")));
  presenter_.Open();
  EXPECT_FALSE(view_.switches[kStream]);
  EXPECT_FALSE(view_.switches[kPiecewise]);
  EXPECT_EQ(view_.dialogue[field(kKeyPieceGapMs)], "1500");  // out of range in the file: the default is in use
  EXPECT_EQ(view_.dialogue[field(kKeyAccountPerMinute)], "0");
  EXPECT_EQ(view_.dialogue[field(kKeyGroupContextCount)], "0");
  EXPECT_EQ(view_.dialogue[field(kKeyGroupContextMinutes)], "30");
  EXPECT_EQ(view_.dialogue[field(kKeyExpiryMinutes)], "0");

  view_.switches[kStream] = true;
  view_.switches[kPiecewise] = true;
  view_.dialogue[field(kKeyPieceGapMs)] = "0";
  view_.dialogue[field(kKeyAccountPerMinute)] = "20";
  view_.dialogue[field(kKeyGroupContextCount)] = "50";
  view_.dialogue[field(kKeyGroupContextMinutes)] = "1440";
  view_.dialogue[field(kKeyExpiryMinutes)] = "525600";
  view_.dialogue[field(kKeyRetries)] = "4";
  presenter_.DialogueEdited();
  presenter_.Save();
  ASSERT_TRUE(view_.messages.empty()) << ::testing::PrintToString(view_.messages);
  AnswerSettings a = ReadAnswerSettings();
  EXPECT_TRUE(a.stream);
  EXPECT_TRUE(a.piecewise);
  EXPECT_EQ(a.piece_gap_ms, 0);
  EXPECT_EQ(a.account_per_minute, 20);
  EXPECT_EQ(a.group_context_count, 50);
  EXPECT_EQ(a.group_context_minutes, 1440);
  EXPECT_EQ(a.expiry_minutes, 525600);
  EXPECT_EQ(a.retries, 4);
  std::string text;
  ASSERT_TRUE(sys::ReadFile(DeploymentPath(), &text));
  EXPECT_NE(gbk::Find(text, G(u8"流式请求=开\r\n")), std::string::npos) << GbkToUtf8(text);
  EXPECT_NE(gbk::Find(text, G(u8"逐段发送=开\r\n")), std::string::npos) << GbkToUtf8(text);

  // One bad value stops the whole save: the switch turned off with it is not written either.
  view_.switches[kStream] = false;
  view_.dialogue[field(kKeyGroupContextCount)] = "51";
  presenter_.Save();
  EXPECT_EQ(view_.messages, (std::vector<Gbk>{Gbk{G(u8"提示|群聊上下文条数必须是0到50之间的整数")}}));
  view_.messages.clear();
  view_.dialogue[field(kKeyGroupContextCount)] = "50";
  view_.dialogue[field(kKeyGroupContextMinutes)] = "0";
  presenter_.Save();
  EXPECT_EQ(view_.messages, (std::vector<Gbk>{Gbk{G(u8"提示|群聊上下文分钟必须是1到1440之间的整数")}}));
  a = ReadAnswerSettings();
  EXPECT_TRUE(a.stream);
  EXPECT_EQ(a.group_context_minutes, 1440);
}

TEST_F(EndpointManagerTest, FallbackEntriesAndTheReasonSwitchSaveWithTheDialogue) {
  presenter_.Open();
  EXPECT_TRUE(view_.switches[kShowReason]);
  EXPECT_EQ(view_.fallback[0], "");
  view_.fallback[0] = G(u8"接口2");
  view_.fallback[1] = G(u8" 密钥10 ");
  view_.fallback[2] = G(u8"对话模型1");
  view_.switches[kShowReason] = false;
  presenter_.Save();
  ASSERT_TRUE(view_.messages.empty());
  const AnswerSettings a = ReadAnswerSettings();
  EXPECT_EQ(Gbk{a.fallback_endpoint}, Gbk{G(u8"接口2")});
  EXPECT_EQ(Gbk{a.fallback_key}, Gbk{G(u8"密钥10")});
  EXPECT_EQ(Gbk{a.fallback_model}, Gbk{G(u8"对话模型1")});
  EXPECT_FALSE(a.show_failure_reason);
  EXPECT_EQ(Gbk{view_.fallback[1]}, Gbk{G(u8"密钥10")});  // shown again as saved

  for (const char* bad : {u8"接口11", u8"密钥2", "2", u8"接口"}) {
    view_.fallback[0] = G(bad);
    presenter_.Save();
    EXPECT_EQ(view_.messages.size(), 1u) << bad;
    view_.messages.clear();
  }
  view_.fallback[0] = "";  // empty: no fallback, the key goes
  presenter_.Save();
  EXPECT_EQ(ReadAnswerSettings().fallback_endpoint, "");
}

TEST_F(EndpointManagerTest, ModelParametersFollowTheSelectedModelAndOnlyObjectsAreSaved) {
  presenter_.Open();
  AddValue(kModel, "gpt-5-mini");
  presenter_.Save();
  presenter_.Open();
  Select(kModel, 1);
  EXPECT_EQ(view_.parameters, "");
  ASSERT_EQ(view_.Rows(kModel).size(), 2u);
  // An INI value takes one line, so CR and LF each become a blank; with the blank already there
  // the text below holds three between the comma and the next name.
  view_.parameters = "{\"temperature\":null,\r\n \"frequency_penalty\":null}";
  presenter_.ModelParametersEdited();
  EXPECT_TRUE(presenter_.dirty());
  Select(kModel, 0);
  EXPECT_EQ(view_.parameters, "");  // m-old has none
  presenter_.ModelParametersEdited();  // shown, not edited: nothing for m-old
  Select(kModel, 1);
  EXPECT_EQ(view_.parameters, "{\"temperature\":null,   \"frequency_penalty\":null}");
  presenter_.Save();
  ASSERT_TRUE(view_.messages.empty());
  EXPECT_EQ(ReadModelParametersText("gpt-5-mini"), "{\"temperature\":null,   \"frequency_penalty\":null}");
  // One key in the section: m-old got none, although its row was shown and ModelParametersEdited
  // was called on it.
  EXPECT_TRUE(ReadDeploymentSection(kModelParametersSection).size() == 1u);

  // Not an object, or setting the conversation: refused, and nothing saved.
  for (const char* bad : {"[1]", "{\"temperature\":", "{\"messages\":[]}", "{\"model\":\"x\"}"}) {
    presenter_.Open();
    Select(kModel, 1);
    view_.parameters = bad;
    presenter_.ModelParametersEdited();
    presenter_.Save();
    ASSERT_EQ(view_.messages.size(), 1u) << bad;
    EXPECT_NE(gbk::Find(view_.messages[0].bytes, "gpt-5-mini"), std::string::npos);
    view_.messages.clear();
    EXPECT_EQ(ReadModelParametersText("gpt-5-mini"), "{\"temperature\":null,   \"frequency_penalty\":null}");
  }
  // Cleared: the key goes.
  presenter_.Open();
  Select(kModel, 1);
  view_.parameters = "";
  presenter_.ModelParametersEdited();
  presenter_.Save();
  EXPECT_TRUE(ReadDeploymentSection(kModelParametersSection).empty());
}

// 16 threads ask through the accounts' default choices while the panel saves one whole state after
// another: every request carries the endpoint, key and model of one state, never a mix.
TEST_F(EndpointManagerTest, SavingWhileSixteenThreadsAskNeverMixesTwoStates) {
  peers::LocalPeer peer;
  ASSERT_TRUE(peer.Start());
  peer.ServeChat("/a/v1/chat/completions");
  peer.ServeChat("/b/v1/chat/completions");
  const std::string url_a = peer.Url("/a/v1/chat/completions"), url_b = peer.Url("/b/v1/chat/completions");

  presenter_.Open();
  // Changes the three lists one by one and saves once. Between the Change calls the working copy
  // is mixed, for example url_b with sk-key-a; the threads must not see that, since only Save
  // replaces the lists in use.
  auto set_state = [&](char s) {
    const std::string values[3] = {s == 'a' ? url_a : url_b, std::string("sk-key-") + s,
                                   std::string("model-") + s};
    for (EntryListKind l : kEntryListKinds) {
      Select(l, 0);
      Type(l, values[static_cast<int>(l)]);
      presenter_.Change(l);
    }
    presenter_.Save();
  };
  set_state('a');

  constexpr int kThreads = 16, kQuestions = 6;
  std::atomic<int> answered{0};
  std::atomic<bool> asking{true};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int q = 0; q < kQuestions; ++q) {
        const std::string answer =
            Ask("10001", "q" + std::to_string(q), "77", std::to_string(1000 + t), AnswerSettings{}).answer;
        // An empty answer is a failed question and is left out, so the count reaches 16 × 6 = 96
        // only if every question was answered.
        if (!answer.empty()) ++answered;
      }
    });
  // Joins the askers on a thread of its own, which leaves the main thread free to save until
  // asking turns false. The presenter and view_ are used by the main thread only.
  std::thread watcher([&] {
    for (auto& th : threads) th.join();
    asking = false;
  });
  int saves = 0;
  // State a is in use already, so save 0 sets b, save 1 sets a, and so on. The limit of 400 ends
  // the loop even if answers are slow.
  for (; asking && saves < 400; ++saves) set_state(saves % 2 ? 'a' : 'b');
  // Must come before the checks: askers may still be running after the 400th save, and a
  // std::thread destroyed unjoined ends the program.
  watcher.join();

  EXPECT_EQ(answered.load(), kThreads * kQuestions);
  EXPECT_TRUE(view_.messages.empty());
  const auto requests = peer.Requests();
  ASSERT_EQ(requests.size(), static_cast<std::size_t>(kThreads * kQuestions));
  std::map<char, int> seen;
  for (const auto& r : requests) {
    // The path tells which state's endpoint was used; the key in the header and the model in the
    // body must belong to the same one.
    const char s = r.path.rfind("/a/", 0) == 0 ? 'a' : 'b';
    ++seen[s];
    EXPECT_EQ(r.Header("Authorization"), std::string("Bearer sk-key-") + s) << r.path;
    EXPECT_EQ(peers::ParseChatCall(r).model, std::string("model-") + s) << r.path;
  }
  // Kept in the report without a check, because how the requests divide between the states depends
  // on timing.
  RecordProperty("saves", saves);
  RecordProperty("state_a", seen['a']);
  RecordProperty("state_b", seen['b']);
}

// Add also leaves a row selected, so the selection alone cannot decide between adding and
// changing. The presenter has to remember whether the row came through RowSelected, which Select
// calls and the fake's SelectRow does not.
TEST_F(EndpointManagerTest, EnterAddsUnlessTheUserPickedARowToChange) {
  presenter_.Open();
  Type(kModel, "m2");
  presenter_.EnterPressed(kModel);  // nothing picked: 添加
  Type(kModel, "m3");
  presenter_.EnterPressed(kModel);  // the row 添加 selected is the program's choice: 添加 again
  EXPECT_EQ(view_.Rows(kModel), (std::vector<Gbk>{Gbk{G(u8"对话模型1  m-old")}, Gbk{G(u8"对话模型2  m2")},
                                                  Gbk{G(u8"对话模型3  m3")}}));
  Select(kModel, 0);
  Type(kModel, "m-new");
  presenter_.EnterPressed(kModel);  // picked by the user: 修改
  EXPECT_EQ(view_.Rows(kModel)[0], Gbk{G(u8"对话模型1  m-new")});
  EXPECT_EQ(view_.Rows(kModel).size(), 3u);
  EXPECT_TRUE(view_.messages.empty());
}

TEST_F(EndpointManagerTest, ARefusedSaveSaysWhichFileAndWhyAndKeepsTheEdits) {
  presenter_.Open();
  AddValue(kModel, "m2");
  // A folder with the file's name makes the write fail without needing file permissions.
  std::filesystem::create_directories(std::filesystem::u8path(GbkToUtf8(DeploymentPath())));
  presenter_.Save();
  ASSERT_EQ(view_.messages.size(), 1u);
  const std::string m = view_.messages[0].bytes;
  EXPECT_EQ(m.rfind(G(u8"保存失败|"), 0), 0u) << GbkToUtf8(m);
  EXPECT_NE(m.find(DeploymentPath()), std::string::npos) << GbkToUtf8(m);
  EXPECT_TRUE(presenter_.dirty());
  EXPECT_EQ(view_.Rows(kModel).size(), 2u);
  // Replacing the lists after a failed write would leave the program with entries the next start
  // could not read back.
  EXPECT_EQ(EntryCount(kModel), 1) << "the lists in use stay";
  EXPECT_EQ(saved_calls_, 0);
}

}  // namespace
}  // namespace zevrin::testing
