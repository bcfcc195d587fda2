// What the debug chat window shows and asks for, as its presenter sees it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/entry_lists.h"

namespace zevrin {

class DebugChatView {
 public:
  virtual ~DebugChatView() = default;
  // 组合框1 (keys), 组合框2 (models), 组合框3 (endpoints).
  virtual void SetEntryNames(EntryListKind list, const std::vector<std::string>& names) = 0;
  virtual void SelectEntry(EntryListKind list, int index) = 0;
  virtual std::string SelectedEntry(EntryListKind list) = 0;  // the item's text; empty when none
  virtual std::string QuestionText() = 0;                      // 编辑框_调试问题
  virtual void SetQuestionText(std::string_view text) = 0;
  virtual std::string PersonaText() = 0;                       // 编辑框1
  virtual bool TranscriptEmpty() = 0;                          // 编辑框_调试回复
  virtual void AppendTranscript(std::string_view text) = 0;
  // From `work` of RunBlocking, on its thread: more of the transcript while an answer is on its way
  // (the answer as it is written). The window shows it as soon as it can, the work going on meanwhile.
  virtual void GrowTranscript(std::string_view more) = 0;
  // On the window's thread, in `then`: `text` in place of what GrowTranscript added during the run
  // (appended when it added nothing).
  virtual void EndGrowth(std::string_view text) = 0;
  // The account whose usage counts the window's questions join (the panel's current account);
  // empty: none is selected.
  virtual std::string CountingAccount() { return {}; }
  // Runs `work` to its end; the window keeps painting meanwhile and takes no input. `meanwhile` runs
  // on the window's thread while `work` is under way (the screen updates then cost no waiting), `then`
  // on that thread as soon as `work` has finished, before the window takes input again.
  virtual void RunBlocking(const std::function<void()>& work, const std::function<void()>& meanwhile,
                           const std::function<void()>& then) = 0;
};

}  // namespace zevrin
