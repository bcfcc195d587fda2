// 接口管理's presenter: a working copy of the three lists, checked on entry, saved together.
#include "panel/endpoint_manager.h"

#include <algorithm>
#include <utility>

#include "config/answer_settings.h"
#include "config/deployment.h"
#include "config/deployment_save.h"
#include "config/model_parameters.h"
#include "config/paths.h"
#include "config/settings.h"
#include "panel/save_failure.h"
#include "system/system.h"
#include "web/url.h"

namespace zevrin {
namespace {

constexpr char kTitle[] = "提示";
constexpr char kMsgBadEndpoint[] = "接口地址必须是以 http:// 或 https:// 开头的网址";
constexpr char kMsgEmptyValue[] = "内容不能为空";
constexpr char kMsgBadKey[] = "密钥只能由字母、数字和符号组成，不能有空格";
constexpr char kMsgBadModel[] = "模型名称不能包含换行或控制字符";
constexpr char kMsgListFull[] = "每个列表最多10项";
constexpr char kMsgNoRow[] = "请先在列表中选择一项";
constexpr char kStatusSaved[] = "已保存，下一条消息起使用新的设置";
constexpr char kStatusUnsaved[] = "有未保存的修改";
constexpr char kMsgBadHint[] = "失败提示不能包含换行或控制字符";
constexpr char kMsgParametersName[] = "模型名称含有“=”，不能设置模型参数：";

// Removes blanks and tabs but not line breaks; a text of blanks alone gives an empty view. The
// result points into the argument, so the caller must copy it before that text goes away.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

// In the window's reading order.
const DialogueField kDialogueFields[kDialogueFieldCount] = {
    {kKeyPhaseTimeout, 1, 3600, &AnswerSettings::phase_timeout_s},
    {kKeyTotalLimit, 1, 3600, &AnswerSettings::total_limit_s},
    {kKeyRetries, 0, 10, &AnswerSettings::retries},
    {kKeyHistoryRounds, 0, 100000, &AnswerSettings::history_rounds},
    {kKeyExpiryMinutes, 0, 525600, &AnswerSettings::expiry_minutes},
    {kKeyGroupContextCount, 0, 50, &AnswerSettings::group_context_count},
    {kKeyGroupContextMinutes, 1, 1440, &AnswerSettings::group_context_minutes},
    {kKeyPerMinute, 0, 100000, &AnswerSettings::per_minute},
    {kKeyAccountPerMinute, 0, 100000, &AnswerSettings::account_per_minute},
    {kKeyPieceChars, 0, 100000, &AnswerSettings::piece_chars},
    {kKeyPieceGapMs, 0, 10000, &AnswerSettings::piece_gap_ms},
    {kKeyFailureHint, 0, -1, nullptr}};

const DialogueSwitch kDialogueSwitches[kDialogueSwitchCount] = {
    {kKeyStripMarkdown, &AnswerSettings::strip_markdown},
    {kKeyShowFailureReason, &AnswerSettings::show_failure_reason},
    {kKeyStream, &AnswerSettings::stream},
    {kKeyPiecewise, &AnswerSettings::piecewise}};

std::string CheckDialogueValue(const DialogueField& field, std::string_view text) {
  if (field.high < 0) return HasControlCharacter(text) ? kMsgBadHint : "";
  bool number = !text.empty() && text.size() <= 9;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') number = false;
    if (number) value = value * 10 + (c - '0');
  }
  if (number && value >= field.low && value <= field.high) return "";
  return std::string(field.key) + "必须是" + std::to_string(field.low) + "到" + std::to_string(field.high) +
         "之间的整数";
}

const char* FallbackKey(EntryListKind list) {
  switch (list) {
    case EntryListKind::kEndpoint: return kKeyFallbackEndpoint;
    case EntryListKind::kKey: return kKeyFallbackKey;
    case EntryListKind::kModel: return kKeyFallbackModel;
  }
  return "";
}

std::string CheckFallbackValue(EntryListKind list, std::string_view text) {
  if (text.empty()) return "";
  // Tests the form of the name against the possible numbers, not against how many entries the list
  // holds at present.
  for (int n = 1; n <= kMaxEntries; ++n)
    if (text == EntryName(list, n)) return "";
  return std::string(FallbackKey(list)) + "必须为空或是条目名称，例如 " + EntryName(list, 2);
}

std::string EntryRowText(EntryListKind list, int number, std::string_view value) {
  if (list != EntryListKind::kKey) return EntryName(list, number) + "  " + std::string(value);
  // Keys are printable ASCII (CheckEntryValue), so the last four bytes are four characters.
  const std::string_view tail = value.size() > 4 ? value.substr(value.size() - 4) : std::string_view();
  return EntryName(list, number) + "  ****" + std::string(tail);
}

std::string CheckEntryValue(EntryListKind list, std::string_view v) {
  if (v.empty()) return kMsgEmptyValue;
  switch (list) {
    case EntryListKind::kEndpoint:
      // Blanks and controls inside would be cut or reinterpreted on the way to the wire.
      for (char c : v)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return kMsgBadEndpoint;
      return CrackUrl(v) ? "" : kMsgBadEndpoint;
    case EntryListKind::kKey:
      // The key goes into the Authorization header: printable ASCII only, or it could end the line.
      for (char c : v) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F) return kMsgBadKey;
      }
      return "";
    case EntryListKind::kModel:
      return HasControlCharacter(v) ? kMsgBadModel : "";
  }
  return "";
}

EndpointManagerPresenter::EndpointManagerPresenter(EndpointManagerView& view, std::function<void()> saved)
    : view_(view), saved_(std::move(saved)) {}

void EndpointManagerPresenter::Open() {
  const auto lists = EntryListsSnapshot();
  for (EntryListKind list : kEntryListKinds) {
    Values(list) = lists->Values(list);
    view_.SetInputText(list, "");
    Show(list, -1);
  }
  const AnswerSettings a = ReadAnswerSettings();
  for (int i = 0; i < kDialogueFieldCount; ++i) {
    const DialogueField& field = kDialogueFields[i];
    view_.SetDialogueText(i, field.in_use ? std::to_string(a.*field.in_use) : a.failure_hint);
  }
  for (int i = 0; i < kDialogueSwitchCount; ++i) view_.SetDialogueSwitch(i, a.*kDialogueSwitches[i].in_use);
  view_.SetFallbackText(EntryListKind::kEndpoint, a.fallback_endpoint);
  view_.SetFallbackText(EntryListKind::kKey, a.fallback_key);
  view_.SetFallbackText(EntryListKind::kModel, a.fallback_model);
  model_parameters_ = ReadDeploymentSection(kModelParametersSection);
  parameters_model_.clear();
  parameters_changed_ = false;
  view_.SetModelParametersText("");
  dirty_ = false;
  view_.SetStatus("");
}

void EndpointManagerPresenter::DialogueEdited() { Changed(); }

void EndpointManagerPresenter::ShowModelParameters() {
  const int row = view_.SelectedRow(EntryListKind::kModel);
  const auto& models = Values(EntryListKind::kModel);
  // The parameters are tied to the model's name rather than its row, so moving a model up or down
  // keeps them attached. This is set before the text is shown, so that an edit notice caused by
  // showing it compares against the right model.
  parameters_model_ = row >= 0 && row < static_cast<int>(models.size()) ? models[row] : std::string();
  std::string text;
  for (const DeploymentKey& k : model_parameters_)
    if (k.name == parameters_model_) text = k.value;
  view_.SetModelParametersText(text);
}

// Stores the text without checking its JSON, so that half-typed input is accepted; Save does the
// checking. A line break becomes a blank, so "{\r\n}" is kept as "{  }".
void EndpointManagerPresenter::ModelParametersEdited() {
  if (parameters_model_.empty()) return;
  // One line: a JSON object reads the same with its line breaks as blanks, and the INI keeps one line.
  std::string text = view_.ModelParametersText();
  for (char& c : text)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  text = std::string(Trim(text));
  auto at = std::find_if(model_parameters_.begin(), model_parameters_.end(),
                         [&](const DeploymentKey& k) { return k.name == parameters_model_; });
  // A model without an entry counts as having empty text, so merely selecting it adds nothing and
  // does not mark the window unsaved.
  const std::string before = at == model_parameters_.end() ? std::string() : at->value;
  if (text == before) return;  // shown, not edited
  if (at == model_parameters_.end()) {
    model_parameters_.push_back({parameters_model_, text});
  } else {
    // Clearing the text leaves an entry with an empty value, which Save then omits from the
    // section.
    at->value = text;
  }
  parameters_changed_ = true;
  Changed();
}

void EndpointManagerPresenter::Show(EntryListKind list, int selected) {
  std::vector<std::string> rows;
  const auto& values = Values(list);
  for (std::size_t i = 0; i < values.size(); ++i)
    rows.push_back(EntryRowText(list, static_cast<int>(i) + 1, values[i]));
  view_.SetRows(list, rows);
  view_.SelectRow(list, selected);
  // Cleared after SelectRow, in case that call leads to RowSelected, which would set it as if the
  // user had chosen the row.
  picked_[static_cast<int>(list)] = false;
}

void EndpointManagerPresenter::Changed() {
  // Stays set until Open runs again; typing the old value back does not clear it.
  dirty_ = true;
  view_.SetStatus(kStatusUnsaved);
}

void EndpointManagerPresenter::RowSelected(EntryListKind list) {
  const int row = view_.SelectedRow(list);
  picked_[static_cast<int>(list)] = row >= 0;
  // Runs before the early return, so that losing the selection also empties the parameters edit.
  if (list == EntryListKind::kModel) ShowModelParameters();
  // A stored key never goes back into a control: the edit stays for typing a new one.
  if (list == EntryListKind::kKey || row < 0 || row >= static_cast<int>(Values(list).size())) return;
  view_.SetInputText(list, Values(list)[row]);
}

void EndpointManagerPresenter::EnterPressed(EntryListKind list) {
  const int row = view_.SelectedRow(list);
  // After 添加 the new row is selected by the program: the next Enter adds again.
  if (picked_[static_cast<int>(list)] && row >= 0 && row < static_cast<int>(Values(list).size())) {
    Change(list);
  } else {
    Add(list);
  }
}

int EndpointManagerPresenter::SelectedRowOrSay(EntryListKind list) {
  const int row = view_.SelectedRow(list);
  if (row >= 0 && row < static_cast<int>(Values(list).size())) return row;
  view_.ShowMessage(kMsgNoRow, kTitle);
  return -1;
}

bool EndpointManagerPresenter::TakeInput(EntryListKind list, std::string* value) {
  std::string typed = view_.InputText(list);
  *value = std::string(Trim(typed));
  // Trim's view points into typed, so *value has to take its copy before this line overwrites the
  // characters. *value is filled even when the check then refuses it, which is why callers must
  // look at the result first.
  typed.assign(typed.size(), '\0');
  const std::string refusal = CheckEntryValue(list, *value);
  if (refusal.empty()) return true;
  view_.ShowMessage(refusal, kTitle);
  return false;
}

void EndpointManagerPresenter::Add(EntryListKind list) {
  auto& values = Values(list);
  // Tested before the input is taken, so a full list leaves the typed text in its edit.
  if (values.size() >= static_cast<std::size_t>(kMaxEntries)) {
    view_.ShowMessage(kMsgListFull, kTitle);
    return;
  }
  std::string value;
  if (!TakeInput(list, &value)) return;
  values.push_back(std::move(value));
  view_.SetInputText(list, "");
  // The new entry is the last: with two entries before, the third is row 2.
  Show(list, static_cast<int>(values.size()) - 1);
  Changed();
}

void EndpointManagerPresenter::Change(EntryListKind list) {
  auto& values = Values(list);
  const int row = SelectedRowOrSay(list);
  if (row < 0) return;
  std::string value;
  if (!TakeInput(list, &value)) return;
  values[row] = std::move(value);
  // The key's edit is emptied after use, while an endpoint or model stays there for further
  // editing.
  if (list == EntryListKind::kKey) view_.SetInputText(list, "");
  Show(list, row);
  Changed();
}

void EndpointManagerPresenter::Delete(EntryListKind list) {
  auto& values = Values(list);
  const int row = SelectedRowOrSay(list);
  if (row < 0) return;
  values.erase(values.begin() + row);
  view_.SetInputText(list, "");
  // The selection stays at the same row, now holding the next entry, or moves to the new last one:
  // deleting row 2 of three gives min(2, 1) = 1, and deleting the sole row gives -1.
  Show(list, values.empty() ? -1 : std::min(row, static_cast<int>(values.size()) - 1));
  Changed();
}

void EndpointManagerPresenter::MoveUp(EntryListKind list) {
  auto& values = Values(list);
  const int row = SelectedRowOrSay(list);
  if (row < 0) return;
  if (row == 0) return;
  // An entry's name is its position, so the swap also exchanges names: what was "接口2" becomes
  // "接口1".
  std::swap(values[row - 1], values[row]);
  Show(list, row - 1);
  Changed();
}

void EndpointManagerPresenter::MoveDown(EntryListKind list) {
  auto& values = Values(list);
  const int row = SelectedRowOrSay(list);
  if (row < 0) return;
  // The last row has nothing below it; returning here also leaves the window's unsaved state as it
  // was.
  if (row + 1 == static_cast<int>(values.size())) return;
  std::swap(values[row], values[row + 1]);
  Show(list, row + 1);
  Changed();
}

void EndpointManagerPresenter::Save() {
  std::vector<DeploymentKey> dialogue;
  for (const DialogueField& field : kDialogueFields) {
    const std::string text(Trim(view_.DialogueText(static_cast<int>(&field - kDialogueFields))));
    const std::string refusal = CheckDialogueValue(field, text);
    if (!refusal.empty()) {
      view_.ShowMessage(refusal, kTitle);
      return;
    }
    dialogue.push_back({field.key, text});
  }
  for (int i = 0; i < kDialogueSwitchCount; ++i)
    dialogue.push_back({kDialogueSwitches[i].key, view_.DialogueSwitchOn(i) ? kSwitchOn : kSwitchOff});
  for (EntryListKind list : kEntryListKinds) {
    const std::string text(Trim(view_.FallbackText(list)));
    const std::string refusal = CheckFallbackValue(list, text);
    if (!refusal.empty()) {
      view_.ShowMessage(refusal, kTitle);
      return;
    }
    if (!text.empty()) dialogue.push_back({FallbackKey(list), text});
  }
  std::vector<DeploymentKey> parameters;
  for (const DeploymentKey& k : model_parameters_) {
    if (k.value.empty()) continue;  // cleared: the key goes
    const std::string refusal = CheckModelParameters(k.value);
    if (!refusal.empty() || k.name.find('=') != std::string::npos) {
      view_.ShowMessage(refusal.empty() ? kMsgParametersName + k.name : k.name + "：" + refusal, kTitle);
      return;
    }
    parameters.push_back(k);
  }
  // The save gives the section exactly these keys: those this window does not show (额度提示, or
  // any written by hand) go along as they are. A fallback left empty is one it shows, and goes.
  for (DeploymentKey& kept : ReadDeploymentSection(kDialogueSection)) {
    const bool shown = std::any_of(dialogue.begin(), dialogue.end(),
                                   [&](const DeploymentKey& k) { return k.name == kept.name; }) ||
                       std::any_of(std::begin(kEntryListKinds), std::end(kEntryListKinds),
                                   [&](EntryListKind list) { return kept.name == FallbackKey(list); });
    if (!shown) dialogue.push_back(std::move(kept));
  }
  const std::string path = SettingPath(kDeploymentFile);
  std::vector<DeploymentSection> more = {{kDialogueSection, std::move(dialogue)}};
  if (parameters_changed_) more.push_back({kModelParametersSection, std::move(parameters)});
  if (!SaveDeploymentEntryLists(path, values_, std::move(more))) {
    view_.ShowMessage(SaveFailedText(path, sys::LastErrorText()), kSaveFailedTitle);
    return;
  }
  // In use from now on is what a start would read back: no model at all means the built-in ones.
  EntryValueLists in_use = values_;
  auto& models = in_use[static_cast<int>(EntryListKind::kModel)];
  if (models.empty()) models = EntryLines(kBuiltInModels);
  ReplaceEntryLists(in_use);
  Open();
  view_.SetStatus(kStatusSaved);
  if (saved_) saved_();
}

void EndpointManagerPresenter::CloseRequested() {
  if (dirty_ && !view_.Confirm(kDiscardChangesText, kTitle)) return;
  view_.Close();
}

}  // namespace zevrin
