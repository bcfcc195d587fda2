// 接口管理: edits the endpoint, key and model lists and saves them to 部署配置.ini, replacing the
// process-wide lists at once so that the next message uses them.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "config/answer_settings.h"
#include "config/deployment.h"
#include "config/entry_lists.h"
#include "panel/endpoint_manager_view.h"

namespace zevrin {

inline constexpr char kEndpointManagerTitle[] = "接口管理";

// The [对话] settings the window edits as numbers: each in [low, high], the ranges the answer settings
// read, shown from `in_use`; the last one (high < 0, no member) is the failure hint's free text.
struct DialogueField {
  const char* key;
  int low, high;
  int AnswerSettings::*in_use;
};
inline constexpr int kDialogueFieldCount = 12;
extern const DialogueField kDialogueFields[kDialogueFieldCount];

// The [对话] switches the window shows as check boxes, saved as 开 or 关.
struct DialogueSwitch {
  const char* key;
  bool AnswerSettings::*in_use;
};
inline constexpr int kDialogueSwitchCount = 4;
extern const DialogueSwitch kDialogueSwitches[kDialogueSwitchCount];

// The text of one list row: entry name, two blanks, the value. A key shows as four stars and its last
// four characters ("密钥1  ****7890"), whatever its length, so that those stay in view; a key of four
// characters or fewer shows as stars only.
std::string EntryRowText(EntryListKind list, int number, std::string_view value);

// Empty when the value may be stored in the list, else the message that refuses it. Values are
// checked after trimming blanks at both ends (the INI store would drop them anyway).
std::string CheckEntryValue(EntryListKind list, std::string_view trimmed);

// Empty when `text` may be stored under the field, else the message that refuses it.
std::string CheckDialogueValue(const DialogueField& field, std::string_view text);

// The [对话] key naming the fallback entry of each list (备用接口, 备用密钥, 备用模型).
const char* FallbackKey(EntryListKind list);
// Empty when `text` is empty or an entry name of the list ("接口1" … "接口10"), else the refusal.
std::string CheckFallbackValue(EntryListKind list, std::string_view text);

class EndpointManagerPresenter {
 public:
  // `saved` runs after a successful save (the panel refills its entry drop-downs there).
  EndpointManagerPresenter(EndpointManagerView& view, std::function<void()> saved = {});

  // Shows the lists as they are in use now.
  void Open();
  void RowSelected(EntryListKind list);
  // Enter in the list's edit box: 修改 of the row the user picked, else 添加.
  void EnterPressed(EntryListKind list);
  void Add(EntryListKind list);
  void Change(EntryListKind list);
  void Delete(EntryListKind list);
  void MoveUp(EntryListKind list);
  void MoveDown(EntryListKind list);
  // The user changed one of the [对话] settings.
  void DialogueEdited();
  // The user changed the selected model's [模型参数] text.
  void ModelParametersEdited();
  void Save();
  // The window's close: asks first when there are unsaved changes.
  void CloseRequested();

  bool dirty() const { return dirty_; }
  const EntryValueLists& values() const { return values_; }

 private:
  std::vector<std::string>& Values(EntryListKind list) { return values_[static_cast<int>(list)]; }
  // The trimmed input when it is acceptable; shows the refusal and gives false otherwise.
  bool TakeInput(EntryListKind list, std::string* value);
  // The selected row; -1 (and a message box) when there is none.
  int SelectedRowOrSay(EntryListKind list);
  void Show(EntryListKind list, int selected);
  void Changed();

  // The model whose [模型参数] the edit shows; empty when no model is selected.
  void ShowModelParameters();

  EndpointManagerView& view_;
  std::function<void()> saved_;
  EntryValueLists values_;
  bool picked_[3] = {};  // the user chose the list's selected row (not the program after a change)
  bool dirty_ = false;
  std::vector<DeploymentKey> model_parameters_;  // [模型参数] as read, edits applied
  std::string parameters_model_;
  bool parameters_changed_ = false;
};

}  // namespace zevrin
