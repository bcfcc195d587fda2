// Win32: the 内容过滤 window: the word list on the left, the [过滤] settings and a test phrase on the
// right, 保存 and 关闭 below.
#include "panel/views/content_filter_win32.h"

#include "panel/content_filter.h"
#include "panel/views/extra_controls_win32.h"

namespace zevrin::views {
namespace {

namespace ids = panel_ids;

// The window hands each user action to presenter_ and carries out what the presenter asks through
// the ContentFilterView overrides, so no filtering rule lives here. Create builds the controls,
// connects their callbacks, lets presenter_.Open fill them and then shows the window. The native
// controls are children of window_, group boxes included, because HostWindow routes a notification
// by the handle of its own child. Closing goes through the presenter too, and only its call to
// Close destroys the window.
class ContentFilterWindow : public OwnedWindow, public ContentFilterView {
 public:
  explicit ContentFilterWindow(PanelFrame& frame) : frame_(frame), presenter_(*this) {}

  bool Create() {
    if (!window_.Create(OwnedWindowArgs(frame_, kContentFilterTitle, {0, 0, 740, 600}))) return false;
    // With on_close set, HostWindow leaves the window open on WM_CLOSE, so the presenter decides
    // whether it goes. Without this handler a top-level window would be destroyed at once, with no
    // chance to ask.
    window_.on_close = [this] { presenter_.CloseRequested(); };
    window_.on_cancel = [this] { presenter_.CloseRequested(); };

    const Rect96 list_box{12, 8, 340, 500};
    list_box_.Create(window_, "敏感词（一行一条，# 开头的行不算）", list_box, ids::kCfListBox);
    list_.Create(window_, Inside(list_box, {12, 24, 316, 436}), ids::kCfList, Edit::kMultiLine);
    // The edit's default limit (about 32,000 characters) is far below a full list.
    SendMessageW(list_.hwnd(), EM_SETLIMITTEXT, 0, 0);
    count_.Create(window_, "", Inside(list_box, {12, 466, 316, 24}), ids::kCfCount);
    list_.on_change = [this](const std::string&) { presenter_.ListEdited(); };

    const Rect96 settings_box{364, 8, 352, 168};
    settings_box_.Create(window_, "过滤设置", settings_box, ids::kCfSettingsBox);
    questions_.Create(window_, "提问过滤（命中的问题不请求模型）", Inside(settings_box, {16, 24, 320, 24}),
                      ids::kCfQuestions);
    answers_label_.Create(window_, "回答过滤", Inside(settings_box, {16, 58, 70, 24}), ids::kCfAnswersLabel);
    answers_.Create(window_, Inside(settings_box, {92, 58, 110, 24}), ids::kCfAnswers);
    // The choices go in before presenter_.Open runs, because SetAnswerMode selects by position and
    // an empty list has nothing to select.
    answers_.SetItems(AnswerModeChoices());
    links_label_.Create(window_, "链接处理", Inside(settings_box, {16, 92, 70, 24}), ids::kCfLinksLabel);
    links_.Create(window_, Inside(settings_box, {92, 92, 110, 24}), ids::kCfLinks);
    links_.SetItems(LinkModeChoices());
    hint_label_.Create(window_, "拦截提示", Inside(settings_box, {16, 128, 70, 24}), ids::kCfHintLabel);
    hint_.Create(window_, Inside(settings_box, {92, 128, 244, 24}), ids::kCfHint);
    // These handlers answer the user only. Values set through the view are written under the
    // controls' suppress_ flag, so loading the settings does not count as editing them.
    questions_.on_toggle = [this](bool) { presenter_.SettingsEdited(); };
    answers_.on_select = [this](int) { presenter_.SettingsEdited(); };
    links_.on_select = [this](int) { presenter_.SettingsEdited(); };
    hint_.on_change = [this](const std::string&) { presenter_.SettingsEdited(); };

    const Rect96 test_box{364, 184, 352, 324};
    test_box_.Create(window_, "试一试（按上面的列表和设置，不请求模型）", test_box, ids::kCfTestBox);
    phrase_.Create(window_, Inside(test_box, {16, 24, 236, 24}), ids::kCfPhrase);
    phrase_.on_return = [this] { presenter_.Test(); };
    test_.Create(window_, "测试", Inside(test_box, {260, 22, 76, 28}), ids::kCfTest);
    test_.on_click = [this] { presenter_.Test(); };
    question_label_.Create(window_, "作为提问", Inside(test_box, {16, 60, 320, 20}), ids::kCfQuestionLabel);
    question_result_.Create(window_, Inside(test_box, {16, 82, 320, 80}), ids::kCfQuestionResult,
                            Edit::kReadOnlyMultiLine);
    answer_label_.Create(window_, "作为回答", Inside(test_box, {16, 170, 320, 20}), ids::kCfAnswerLabel);
    answer_result_.Create(window_, Inside(test_box, {16, 192, 320, 120}), ids::kCfAnswerResult,
                          Edit::kReadOnlyMultiLine);

    status_.Create(window_, "", {12, 522, 490, 24}, ids::kCfStatus);
    save_.Create(window_, "保存", {516, 516, 96, 32}, ids::kCfSave);
    close_.Create(window_, "关闭", {620, 516, 96, 32}, ids::kCfClose);
    save_.on_click = [this] { presenter_.Save(); };
    close_.on_click = [this] { presenter_.CloseRequested(); };

    // Open comes after the last control is created, since it may use any of the view's methods.
    // Showing the window afterwards means it appears already filled.
    presenter_.Open();
    ShowWindow(window_.hwnd(), SW_SHOW);
    return true;
  }
  HWND hwnd() const override { return window_.hwnd(); }

  // A multi-line edit breaks lines at CR LF only, hence the conversion on the way in. ListText
  // returns the edit's text as it stands, so its reader has to cope with CR LF.
  void SetListText(const std::string& text) override { list_.SetText(WithCrLf(text)); }
  std::string ListText() const override { return list_.Text(); }
  void SetCountText(const std::string& text) override { count_.SetText(text); }
  void SetQuestionFilter(bool on) override { questions_.SetChecked(on); }
  bool QuestionFilter() const override { return questions_.Checked(); }
  // The number is a position in AnswerModeChoices(), and AnswerMode returns -1 while nothing is
  // selected. The link mode works the same way with LinkModeChoices().
  void SetAnswerMode(int choice) override { answers_.Select(choice); }
  int AnswerMode() const override { return answers_.Selected(); }
  void SetLinkMode(int choice) override { links_.Select(choice); }
  int LinkMode() const override { return links_.Selected(); }
  void SetBlockHint(const std::string& text) override { hint_.SetText(text); }
  std::string BlockHint() const override { return hint_.Text(); }
  std::string TestPhrase() const override { return phrase_.Text(); }
  void SetTestResults(const std::string& question, const std::string& answer) override {
    question_result_.SetText(WithCrLf(question));
    answer_result_.SetText(WithCrLf(answer));
  }
  void SetStatus(const std::string& text) override { status_.SetText(text); }
  void ShowMessage(std::string_view text, std::string_view title) override {
    AskUser(window_.hwnd(), std::string(text), std::string(title), MB_OK | MB_ICONWARNING);
  }
  bool Confirm(std::string_view text, std::string_view title) override { return AskYesNo(window_.hwnd(), text, title); }
  // Destroy also clears the handle, so hwnd() is null afterwards.
  void Close() override { window_.Destroy(); }

 private:
  PanelFrame& frame_;
  // Constructed before window_ and the controls, so its constructor may keep the view but must not
  // call it. Destruction runs in reverse: the controls detach first, then window_ goes, and the
  // presenter its callbacks use goes after both.
  ContentFilterPresenter presenter_;
  HostWindow window_;
  GroupBox list_box_, settings_box_, test_box_;
  Edit list_, hint_, phrase_, question_result_, answer_result_;
  Label count_, answers_label_, links_label_, hint_label_, question_label_, answer_label_, status_;
  CheckBox questions_;
  DropDown answers_, links_;
  Button test_, save_, close_;
};

}  // namespace

std::unique_ptr<OwnedWindow> MakeContentFilterWindow(PanelFrame& frame) { return MakeOwnedWindow<ContentFilterWindow>(frame); }

}  // namespace zevrin::views
