// Win32: the debug chat window. Enter asks on a worker while the window paints with its input off; a
// streamed answer grows in the transcript as the worker hands it over.
#include "panel/views/debug_chat_win32.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "formats/gbk_text.h"
#include "panel/debug_chat.h"
#include "panel/views/blocking_run_win32.h"
#include "panel/views/extra_controls_win32.h"

namespace zevrin::views {
namespace {

namespace ids = panel_ids;

// Shows a window where a question is asked with a chosen key, model, endpoint and persona, and the
// answers gather in a transcript. Enter in the question box goes to a DebugChatPresenter, which
// reads the choices through the view and uses RunBlocking to work while this window and the panel
// are disabled. Each window object is listed in OpenWindows from constructor to destructor, which
// is how RefreshDebugChatWindows finds the ones to refill.
class DebugChatWindow;
// The pointers are not owned; the constructor adds one and the destructor takes it out.
std::vector<DebugChatWindow*>& OpenWindows() {
  static std::vector<DebugChatWindow*> windows;  // the panel's thread only
  return windows;
}

class DebugChatWindow : public OwnedWindow, public DebugChatView {
 public:
  explicit DebugChatWindow(PanelFrame& frame) : frame_(frame) { OpenWindows().push_back(this); }
  ~DebugChatWindow() override {
    auto& open = OpenWindows();
    // Without this, RefreshDebugChatWindows would call hwnd() on a destroyed object.
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
  }

  bool Create() {
    if (!window_.Create(OwnedWindowArgs(frame_, kDebugWindowCaption, {0, 0, 752, 492}))) return false;
    window_.on_close = [this] {
      if (!BlockingRunActive()) window_.Destroy();  // an answer on its way closes nothing
    };
    const Rect96 frame{4, -4, 736, 458};
    box_.Create(window_, "", frame, ids::kDebugFrame);
    keys_.Create(window_, Inside(frame, {550, 24, 180, 20}), ids::kDebugKeys);
    models_.Create(window_, Inside(frame, {550, 64, 180, 20}), ids::kDebugModels);
    endpoints_.Create(window_, Inside(frame, {550, 96, 180, 20}), ids::kDebugEndpoints);
    persona_label_.Create(window_, "人设", Inside(frame, {550, 130, 160, 20}), ids::kDebugPersonaLabel);
    persona_.Create(window_, Inside(frame, {550, 152, 180, 280}), ids::kDebugPersona, Edit::kMultiLine);
    const Rect96 answers = Inside(frame, {8, 16, 528, 240});
    answers_box_.Create(window_, "回答", answers, ids::kDebugAnswerBox);
    transcript_.Create(window_, Inside(answers, {14, 25, 500, 200}), ids::kDebugTranscript, ids::kDebugTranscriptBar);
    const Rect96 questions = Inside(frame, {8, 288, 528, 144});
    question_box_.Create(window_, "问题（回车发送）", questions, ids::kDebugQuestionBox);
    question_.Create(window_, Inside(questions, {14, 24, 500, 105}), ids::kDebugQuestion);
    question_.on_enter = [this] { presenter_.EnterPressed(); };
    // Open comes after every control is created, so what it writes through the view has a control
    // to land in, and before the window is shown.
    presenter_.Open();
    AddDialogWindow(window_.hwnd());
    ShowWindow(window_.hwnd(), SW_SHOW);
    // Showing the window can activate it and move the focus, so the question box takes it
    // afterwards.
    SetFocus(question_.hwnd());
    return true;
  }
  HWND hwnd() const override { return window_.hwnd(); }
  void Refill() { presenter_.RefillLists(); }

  void SetEntryNames(EntryListKind list, const std::vector<std::string>& names) override {
    Box(list).SetItems(names);
  }
  void SelectEntry(EntryListKind list, int index) override { Box(list).Select(index); }
  std::string SelectedEntry(EntryListKind list) override {
    DropDown& box = Box(list);
    const int i = box.Selected();
    return i < 0 ? std::string() : box.Item(i);
  }
  std::string QuestionText() override { return question_.Text(); }
  void SetQuestionText(std::string_view text) override { question_.SetText(std::string(text)); }
  std::string PersonaText() override { return persona_.Text(); }
  bool TranscriptEmpty() override { return transcript_.Empty(); }
  std::string CountingAccount() override { return frame_.State().current_account; }
  void AppendTranscript(std::string_view text) override {
    if (IsWindow(transcript_.hwnd())) transcript_.Append(std::string(text));
  }
  void GrowTranscript(std::string_view more) override {
    {
      std::lock_guard<std::mutex> lock(growth_mutex_);
      growth_.append(more);
    }
    grown_.Raise();
  }
  void EndGrowth(std::string_view text) override {
    {
      std::lock_guard<std::mutex> lock(growth_mutex_);
      growth_.clear();
    }
    if (IsWindow(transcript_.hwnd())) {
      if (growth_from_ >= 0) {
        transcript_.ReplaceFrom(growth_from_, std::string(text));
      } else {
        transcript_.Append(std::string(text));
      }
    }
    growth_from_ = -1;
  }
  void RunBlocking(const std::function<void()>& work, const std::function<void()>& meanwhile,
                   const std::function<void()>& then) override {
    growth_from_ = -1;
    // The panel too: nothing may close or change what this question was asked with. The answer is
    // painted before the windows are enabled again, which repaints more than the answer.
    RunWithWindowsDisabled(
        {window_.hwnd(), frame_.Window()}, question_.hwnd(), work, meanwhile,
        [&] {
          then();
          if (IsWindow(transcript_.hwnd())) UpdateWindow(transcript_.hwnd());
        },
        grown_, [this] { ShowGrowth(); });
    if (IsWindow(window_.hwnd())) UpdateWindow(window_.hwnd());
  }

 private:
  // On the window's thread: what the worker added since the last time, up to its last whole character.
  void ShowGrowth() {
    std::string text;
    {
      std::lock_guard<std::mutex> lock(growth_mutex_);
      std::size_t whole = 0;
      while (whole < growth_.size() && (!gbk::IsLeadByte(static_cast<unsigned char>(growth_[whole])) ||
                                        whole + 1 < growth_.size()))
        whole += gbk::CharWidthAt(growth_, whole);
      text = growth_.substr(0, whole);
      growth_.erase(0, whole);
    }
    if (text.empty() || !IsWindow(transcript_.hwnd())) return;
    if (growth_from_ < 0) growth_from_ = transcript_.Length();
    transcript_.Append(text);
  }

  DropDown& Box(EntryListKind list) {
    switch (list) {
      case EntryListKind::kKey: return keys_;
      case EntryListKind::kModel: return models_;
      case EntryListKind::kEndpoint: return endpoints_;
    }
    return keys_;
  }

  PanelFrame& frame_;
  DebugChatPresenter presenter_{*this};
  HostWindow window_;
  GroupBox box_, answers_box_, question_box_;
  DropDown keys_, models_, endpoints_;
  Label persona_label_;
  Edit persona_;
  Transcript transcript_;
  EnterEdit question_;
  RunSignal grown_;
  std::mutex growth_mutex_;
  std::string growth_;     // added by the worker, not shown yet
  int growth_from_ = -1;   // where this answer's growth began in the transcript; -1: none yet
};

}  // namespace

std::unique_ptr<OwnedWindow> MakeDebugChatWindow(PanelFrame& frame) { return MakeOwnedWindow<DebugChatWindow>(frame); }

void RefreshDebugChatWindows() {
  // The list is walked in place: Refill must not create or destroy a debug window, since that
  // would change the vector under the loop. Objects whose window is already gone are skipped.
  for (DebugChatWindow* w : OpenWindows())
    if (IsWindow(w->hwnd())) w->Refill();
}

}  // namespace zevrin::views
