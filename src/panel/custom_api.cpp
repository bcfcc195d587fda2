// 自定义API: the editor's reads and writes of 自定义API.ini, the trial request and the names.
#include "panel/custom_api.h"

#include "config/settings.h"
#include "customapi/command_names.h"
#include "panel/save_failure.h"
#include "web/http_session.h"

namespace zevrin {
namespace {

// Keeps names_ in step with the sections of the INI file, so that a row number from the list box
// indexes names_ directly. Selecting a row reads that section into the fields, and saving writes
// the fields back under a section named after the command. Saving and deleting both finish by
// reloading the names, which refreshes the process-wide set and the list box together. The trial
// request works on the typed fields alone and leaves file and names untouched.
constexpr char kTitle[] = "提示";
constexpr char kMsgMissing[] = "功能指令或API地址不能为空";
constexpr char kMenuDelete[] = "删除";
const char* const kMethods[] = {kMethodGet, kMethodPost};
const char* const kSendTypes[] = {kSendText, kSendPicture, kSendVideo};

// The match is exact, case included: in kMethods "POST" gives 1 and "post" gives -1.
template <std::size_t N>
int IndexOf(const char* const (&items)[N], const std::string& value) {
  for (std::size_t i = 0; i < N; ++i)
    if (value == items[i]) return static_cast<int>(i);
  return -1;
}

// An INI value is one line: what follows a line break would land in the file as keys or sections
// of their own (even a command), and reads back as the first line anyway.
std::string OneLine(std::string_view value) {
  // Without a line break find_first_of gives npos and substr keeps the whole text; "a\r\nb"
  // becomes "a" and "\nb" becomes empty.
  return std::string(value.substr(0, value.find_first_of("\r\n")));  // CR, LF: never trail bytes
}

}  // namespace

const char kCustomApiHelpText[] =
    "json解析\r\n例1：\r\n{\r\n  \"code\":200,\r\n  \"msg\":\"请求成功\",\r\n  \"content\":\"你好！\"\r\n}\r\n"
    "使用[json=contnet]取出content内容\r\n例2：\r\n{\r\n  \"code\":200,\r\n  \"msg\":\"请求成功\"\r\n  "
    "\"data\":{\r\n    \"content\":\"你好！\"\r\n  }\r\n  \r\n}\r\n使用[json=data.contnet]取出content内容\r\n"
    "例3：\r\n{\r\n  \"code\":200,\r\n  \"msg\":\"请求成功\"\r\n  \"data\":[\r\n    {\"content\":\"你好！\"}\r\n"
    "  ]\r\n  \r\n}\r\n使用[json=data[0].contnet]取出content内容";

CustomApiPresenter::CustomApiPresenter(CustomApiView& view) : view_(view) {}

void CustomApiPresenter::Open() {
  view_.SetText(CustomApiView::Field::kContent, kCustomApiHelpText);
  LoadCustomCommandNames();
  view_.SelectSendType(0);
  view_.SelectMethod(0);
}

void CustomApiPresenter::LoadCustomCommandNames() {
  // The qualifier matters: without it the call would find this method and recurse. names_ is a
  // copy, so rows keep matching what is shown until the next reload.
  zevrin::LoadCustomCommandNames();
  names_ = *CustomCommandNames();
  view_.SetCommandNames(names_);
}

void CustomApiPresenter::CommandSelected() {
  using F = CustomApiView::Field;
  const int row = view_.SelectedCommand();
  if (row < 0 || row >= static_cast<int>(names_.size())) return;
  const std::string& name = names_[row];
  auto read = [&](const char* key) { return ReadSetting(kCustomApiFile, name, key, ""); };
  view_.SetText(F::kCommand, name);
  view_.SetText(F::kUrl, read(kKeyApiUrl));
  view_.SetText(F::kParams, read(kKeyApiParams));
  // A stored text outside the table gives -1 and leaves the drop-down on its current item.
  const int method = IndexOf(kMethods, read(kKeyApiMethod));
  if (method >= 0) view_.SelectMethod(method);
  view_.SetText(F::kContent, read(kKeyApiContent));
  const int type = IndexOf(kSendTypes, read(kKeyApiSendType));
  if (type >= 0) view_.SelectSendType(type);
  view_.SetText(F::kDebugReply, "");
}

void CustomApiPresenter::Save() {
  using F = CustomApiView::Field;
  const std::string url = view_.Text(F::kUrl);
  const std::string command = OneLine(view_.Text(F::kCommand));
  // The command is tested after the cut, so one that starts with a line break is refused as empty.
  if (url.empty() || command.empty()) {
    view_.ShowMessage(kMsgMissing, kTitle);
    return;
  }
  const std::string content = view_.Text(F::kContent);
  // The help text is compared before the cut: OneLine would reduce it to "json解析" and the
  // comparison would fail.
  const std::pair<const char*, std::string> values[] = {
      {kKeyApiUrl, OneLine(url)},
      {kKeyApiParams, OneLine(view_.Text(F::kParams))},
      {kKeyApiMethod, view_.MethodText()},
      {kKeyApiContent, content == kCustomApiHelpText ? "" : OneLine(content)},
      {kKeyApiSendType, view_.SendTypeText()},
  };
  for (const auto& [key, value] : values) {
    // The first refusal ends the save; the editor keeps what was typed.
    if (!WriteSetting(kCustomApiFile, command, key, value)) {
      view_.ShowMessage(SettingSaveFailedText(kCustomApiFile), kSaveFailedTitle);
      return;
    }
  }
  LoadCustomCommandNames();
}

void CustomApiPresenter::SendRequest() {
  using F = CustomApiView::Field;
  const std::string url = view_.Text(F::kUrl);
  if (url.empty()) return;
  const std::string method = view_.MethodText();
  const std::string body = view_.Text(F::kParams);
  std::string answer;
  // The work holds locals by reference, which needs RunBlocking to return after the work has
  // ended. If opening or sending fails, answer stays empty and the reply field is cleared.
  view_.RunBlocking([&] {
    HttpSession session;
    if (session.OpenRequest(method, url) && session.SendText(body)) answer = session.ResponseText();
  });
  view_.SetText(F::kDebugReply, answer);
}

void CustomApiPresenter::RightClicked() {
  const int row = view_.SelectedCommand();
  if (row < 0 || row >= static_cast<int>(names_.size())) return;
  if (view_.ShowMenu({kMenuDelete}) != 0) return;
  if (!DeleteSettingSection(kCustomApiFile, names_[row])) {
    view_.ShowMessage(SettingSaveFailedText(kCustomApiFile), kSaveFailedTitle);
    return;
  }
  LoadCustomCommandNames();
}

}  // namespace zevrin
