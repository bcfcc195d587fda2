// Win32: the 自定义API page: command list with its menu, the editor, and the trial request.
#include "panel/views/custom_api_win32.h"

#include "panel/custom_api.h"
#include "panel/views/blocking_run_win32.h"
#include "panel/views/extra_controls_win32.h"

namespace zevrin::views {
namespace {

namespace ids = panel_ids;

// Lays out the page's controls at fixed positions and passes their events to a CustomApiPresenter,
// which reads and writes them back through the view overrides, naming each text box by its Field.
// Create has to run first: it stores the frame whose window serves menus, messages and blocking
// work, and it creates the controls. The page is also its own PanelPage, so OnPanelOpening is
// where the presenter's Open gets called.
class CustomApiPage : public PageView, public PanelPage, public CustomApiView {
 public:
  void Create(HostWindow& page, PanelFrame& frame) override {
    frame_ = &frame;
    list_.Create(page, {11, 25, 230, 500}, ids::kApiList);
    list_.on_select = [this](int) { presenter_.CommandSelected(); };
    // The position is stored before the presenter runs, because ShowMenu receives only the items
    // and takes the place from menu_at_.
    list_.on_context_menu = [this](POINT at) {
      menu_at_ = at;
      presenter_.RightClicked();
    };
    const struct {
      const char* text;
      Rect96 rect;
    } labels[] = {{"功能指令：", {250, 30, 65, 30}}, {"API地址：", {250, 80, 65, 30}},
                  {"提交参数：", {250, 130, 65, 30}}, {"提交方式：", {250, 180, 65, 20}},
                  {"调试返回：", {250, 220, 65, 30}}, {"发送内容：", {250, 350, 65, 30}},
                  {"发送类型：", {250, 480, 65, 30}}};
    // The 7 has to match both the table above and the size of labels_. Ids follow the table order,
    // so the last label gets kApiLabelBase + 6.
    for (int i = 0; i < 7; ++i) labels_[i].Create(page, labels[i].text, labels[i].rect, ids::kApiLabelBase + i);
    command_.Create(page, {320, 30, 340, 30}, ids::kApiCommand);
    url_.Create(page, {320, 80, 340, 30}, ids::kApiUrl);
    params_.Create(page, {320, 130, 340, 30}, ids::kApiParams);
    method_.Create(page, {320, 180, 340, 20}, ids::kApiMethod);
    method_.SetItems({"GET", "POST"});
    reply_.Create(page, {320, 220, 340, 110}, ids::kApiReply, Edit::kMultiLine);
    content_.Create(page, {320, 350, 340, 110}, ids::kApiContent, Edit::kMultiLine);
    type_.Create(page, {320, 485, 100, 20}, ids::kApiSendType);
    type_.SetItems({"文本", "图片", "视频"});
    save_.Create(page, "保存", {430, 480, 60, 30}, ids::kApiSave);
    send_.Create(page, "发送请求", {500, 480, 60, 30}, ids::kApiSend);
    save_.on_click = [this] { presenter_.Save(); };
    send_.on_click = [this] { presenter_.SendRequest(); };
    // A limit of zero gives the edit its largest text limit instead of the default one.
    SendMessageW(reply_.hwnd(), EM_SETLIMITTEXT, 0, 0);
  }
  PanelPage* Presenter() override { return this; }
  void OnPanelOpening() override { presenter_.Open(); }

  void SetCommandNames(const std::vector<std::string>& names) override { list_.SetItems(names); }
  int SelectedCommand() override { return list_.Selected(); }
  std::string Text(Field field) override { return Box(field).Text(); }
  void SetText(Field field, std::string_view text) override {
    // Answers often break lines with LF alone, which an edit shows as one long line.
    Box(field).SetText(field == Field::kDebugReply ? WithCrLf(std::string(text)) : std::string(text));
  }
  void SelectMethod(int index) override { method_.Select(index); }
  std::string MethodText() override { return method_.Item(method_.Selected()); }
  void SelectSendType(int index) override { type_.Select(index); }
  std::string SendTypeText() override { return type_.Item(type_.Selected()); }
  int ShowMenu(const std::vector<std::string>& items) override {
    return ShowPopupMenu(frame_->Window(), items, &menu_at_);
  }
  void ShowMessage(std::string_view text, std::string_view title) override {
    AskUser(frame_->Window(), std::string(text), std::string(title), MB_OK);
  }
  // The previous cursor is put back only after RunWithWindowsDisabled returns, so the wait cursor
  // is set for the whole call.
  void RunBlocking(const std::function<void()>& work) override {
    HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    RunWithWindowsDisabled({frame_->Window()}, send_.hwnd(), work);
    SetCursor(old);
  }

 private:
  // The return after the switch is reached only by a value outside the listed fields, which then
  // lands on the command box.
  Control& Box(Field field) {
    switch (field) {
      case Field::kCommand: return command_;
      case Field::kUrl: return url_;
      case Field::kParams: return params_;
      case Field::kDebugReply: return reply_;
      case Field::kContent: return content_;
    }
    return command_;
  }

  PanelFrame* frame_ = nullptr;
  POINT menu_at_{};  // where the click or the keyboard asked for the menu
  // Declared before the controls, so it is constructed before them and destroyed after them: it
  // must not call back into the view from its constructor or destructor.
  CustomApiPresenter presenter_{*this};
  ListBox list_;
  Label labels_[7];
  Edit command_, url_, params_, reply_, content_;
  DropDown method_, type_;
  Button save_, send_;
};

}  // namespace

std::unique_ptr<PageView> MakeCustomApiPage() { return std::make_unique<CustomApiPage>(); }

}  // namespace zevrin::views
