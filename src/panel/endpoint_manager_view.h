// What the 接口管理 window shows and asks for, as its presenter sees it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/entry_lists.h"

namespace zevrin {

class EndpointManagerView {
 public:
  virtual ~EndpointManagerView() = default;
  // One list box per entry list; rows[i] is entry i + 1 as shown ("接口1  https://…").
  virtual void SetRows(EntryListKind list, const std::vector<std::string>& rows) = 0;
  virtual void SelectRow(EntryListKind list, int row) = 0;  // -1: none
  virtual int SelectedRow(EntryListKind list) = 0;           // -1: none
  // The edit box under each list (a password edit for keys).
  virtual std::string InputText(EntryListKind list) = 0;
  virtual void SetInputText(EntryListKind list, std::string_view text) = 0;
  // The [对话] settings: the edits of kDialogueFields and the check boxes of kDialogueSwitches.
  virtual void SetDialogueText(int field, std::string_view text) = 0;
  virtual std::string DialogueText(int field) = 0;
  virtual void SetDialogueSwitch(int index, bool on) = 0;
  virtual bool DialogueSwitchOn(int index) = 0;
  // The fallback entry names (备用接口, 备用密钥, 备用模型), one edit per list.
  virtual void SetFallbackText(EntryListKind list, std::string_view text) = 0;
  virtual std::string FallbackText(EntryListKind list) = 0;
  // The [模型参数] object of the selected model (empty when none is selected or it has none).
  virtual void SetModelParametersText(std::string_view text) = 0;
  virtual std::string ModelParametersText() = 0;
  virtual void SetStatus(std::string_view text) = 0;
  virtual void ShowMessage(std::string_view text, std::string_view title) = 0;
  // Yes/No question with No as the default answer; true for Yes.
  virtual bool Confirm(std::string_view text, std::string_view title) = 0;
  virtual void Close() = 0;
};

}  // namespace zevrin
