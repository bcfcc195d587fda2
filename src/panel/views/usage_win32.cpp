// Win32: the 使用统计 page: totals line, budget field, range drop-down, export, two double-buffered
// daily charts painted from the chart model, the group and endpoint tables, and the refresh timer.
#include "panel/views/usage_win32.h"

#include <algorithm>
#include <optional>

#include "panel/usage_page.h"
#include "panel/views/controls_win32.h"

namespace zevrin::views {
namespace {

namespace ids = panel_ids;

constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT_PTR kPageSubclass = 0x5553;  // "US"

struct ChartColours {
  COLORREF parts[2];
  const char* names[2];
};
constexpr ChartColours kQuestionColours{{RGB(66, 133, 222), RGB(226, 88, 74)}, {"回答", "失败"}};
constexpr ChartColours kTokenColours{{RGB(72, 160, 110), RGB(240, 164, 52)}, {"输入", "输出"}};

RECT ToRect(const PixelRect& p) { return {p.x, p.y, p.x + p.width, p.y + p.height}; }

bool SameDays(const std::vector<ChartDay>& a, const std::vector<ChartDay>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].label != b[i].label || a[i].today != b[i].today || a[i].values[0] != b[i].values[0] ||
        a[i].values[1] != b[i].values[1])
      return false;
  }
  return true;
}

// A child window that shows one daily chart. The chart is drawn into a bitmap of its own when its days
// change and the screen only ever gets that finished picture: a refresh never flickers, and a refresh
// that changed nothing, or a window passing over it, costs one copy.
class ChartWindow : public HostWindow {
 public:
  ~ChartWindow() override {
    if (picture_) DeleteObject(picture_);
  }
  bool Create(HostWindow& page, const Rect96& rect, int id, const ChartColours& colours) {
    colours_ = &colours;
    size_ = rect;
    HostWindowArgs args;
    args.parent = page.hwnd();
    args.rect = rect;
    args.style = WS_CHILD | WS_VISIBLE;
    args.ex_style = 0;
    args.id = id;
    args.dpi = page.Dpi();
    return HostWindow::Create(args);
  }
  void SetDays(const std::vector<ChartDay>& days) {
    if (drawn_once_ && SameDays(days, days_)) return;
    days_ = days;
    layout_ = LayoutDailyChart(days_, size_.width, size_.height);
    stale_ = true;
    drawn_once_ = true;
    if (hwnd()) InvalidateRect(hwnd(), nullptr, FALSE);
  }

 protected:
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == WM_ERASEBKGND) return 1;  // the picture covers every pixel
    if (msg != WM_PAINT) return HostWindow::Handle(msg, wp, lp);
    PAINTSTRUCT ps;
    HDC screen = BeginPaint(hwnd(), &ps);
    RECT client{};
    GetClientRect(hwnd(), &client);
    HDC dc = CreateCompatibleDC(screen);
    if (!picture_ || picture_size_.cx != client.right || picture_size_.cy != client.bottom) {
      if (picture_) DeleteObject(picture_);
      picture_ = CreateCompatibleBitmap(screen, client.right, client.bottom);
      picture_size_ = {client.right, client.bottom};
      stale_ = true;
    }
    HGDIOBJ old_bitmap = SelectObject(dc, picture_);
    if (stale_) {
      Paint(dc, client);
      stale_ = false;
    }
    BitBlt(screen, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
           ps.rcPaint.bottom - ps.rcPaint.top, dc, ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
    SelectObject(dc, old_bitmap);
    DeleteDC(dc);
    EndPaint(hwnd(), &ps);
    return 0;
  }

 private:
  RECT Px(const Rect96& r) const { return ToRect(Scaled(r)); }
  void Fill(HDC dc, const Rect96& r, COLORREF colour) const {
    if (r.width <= 0 || r.height <= 0) return;
    RECT rc = Px(r);
    SetBkColor(dc, colour);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rc, nullptr, 0, nullptr);  // a solid fill without a brush
  }
  // One line placed by hand (ExtTextOut, not DrawText: no measuring per call), centred vertically.
  void Text(HDC dc, const Rect96& r, const std::string& gbk, UINT align) const {
    const std::wstring w = Wide(gbk);
    RECT rc = Px(r);
    const int x = align == TA_CENTER ? (rc.left + rc.right) / 2 : align == TA_RIGHT ? rc.right : rc.left;
    const int y = rc.top + (rc.bottom - rc.top - text_height_) / 2;
    SetTextAlign(dc, align | TA_TOP | TA_NOUPDATECP);
    ExtTextOutW(dc, x, y, 0, nullptr, w.c_str(), static_cast<UINT>(w.size()), nullptr);
  }

  void Paint(HDC dc, const RECT& client) {
    SetBkColor(dc, RGB(255, 255, 255));
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &client, nullptr, 0, nullptr);
    const ChartLayout& l = layout_;
    Fill(dc, l.today_mark, RGB(255, 243, 196));
    // Grid lines at the ticks, the base line darker.
    for (const ChartTick& t : l.ticks)
      Fill(dc, {l.plot.x, t.y, l.plot.width, 1}, t.value == 0 ? RGB(150, 156, 168) : RGB(228, 231, 238));
    for (const ChartBar& b : l.bars)
      for (int k = 0; k < 2; ++k) Fill(dc, b.segments[k], colours_->parts[k]);

    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ old_font = SelectObject(dc, UiFont(Dpi(), 11));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    text_height_ = tm.tmHeight;
    SetTextColor(dc, RGB(90, 96, 110));
    for (const ChartTick& t : l.ticks) Text(dc, t.label, t.text, TA_RIGHT);
    for (const ChartBar& b : l.bars) {
      if (!b.today) Text(dc, b.label, b.text, TA_CENTER);
    }
    for (int k = 0; k < 2; ++k) {
      Fill(dc, l.legend[k], colours_->parts[k]);
      Text(dc, l.legend_text[k], colours_->names[k], TA_LEFT);
    }
    if (l.empty_text.width > 0) {
      SetTextColor(dc, RGB(150, 156, 168));
      Text(dc, l.empty_text, "暂无数据", TA_CENTER);
    }
    // Today's day in bold, in the colour of its mark.
    SelectObject(dc, UiFont(Dpi(), 11, true));
    SetTextColor(dc, RGB(176, 110, 0));
    for (const ChartBar& b : l.bars) {
      if (b.today) Text(dc, b.label, b.text, TA_CENTER);
    }
    SelectObject(dc, old_font);
  }

  const ChartColours* colours_ = nullptr;
  Rect96 size_;
  std::vector<ChartDay> days_;
  ChartLayout layout_;
  HBITMAP picture_ = nullptr;
  SIZE picture_size_{};
  bool stale_ = true, drawn_once_ = false;
  int text_height_ = 0;
};

// A report list painted through a memory bitmap: the list draws itself there (WM_PRINTCLIENT) and the
// screen gets one copy. Under Wine a list drawing straight to the screen takes about 25 ms whatever
// its size, its own double-buffer style notwithstanding; in memory it is a fraction of that.
class BufferedList : public ReportList {
 public:
  ~BufferedList() override {
    if (hwnd() && IsWindow(hwnd())) RemoveWindowSubclass(hwnd(), &BufferedList::Subclass, 0);
  }
  bool Create(HostWindow& parent, const Rect96& rect, int id, const std::vector<Column>& columns) {
    if (!ReportList::Create(parent, rect, id, columns)) return false;
    // The header is a child of the list: the copy must not cover it.
    SetWindowLongPtrW(hwnd(), GWL_STYLE, GetWindowLongPtrW(hwnd(), GWL_STYLE) | WS_CLIPCHILDREN);
    SetWindowSubclass(hwnd(), &BufferedList::Subclass, 0, 0);
    return true;
  }

 private:
  static LRESULT CALLBACK Subclass(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
    switch (msg) {
      case WM_ERASEBKGND:
        return 1;  // the paint below covers the client
      case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC screen = BeginPaint(hwnd, &ps);
        RECT client{};
        GetClientRect(hwnd, &client);
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
        HGDIOBJ old = SelectObject(dc, bitmap);
        FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
        DefSubclassProc(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
        BitBlt(screen, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
               ps.rcPaint.bottom - ps.rcPaint.top, dc, ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        EndPaint(hwnd, &ps);
        return 0;
      }
      case WM_NCDESTROY:
        RemoveWindowSubclass(hwnd, &BufferedList::Subclass, 0);
        break;
      default:
        break;
    }
    return DefSubclassProc(hwnd, msg, wp, lp);
  }
};

// A report list whose column heads sort. The sorted head carries ▲ or ▼ in its text: the header's own
// arrow needs more room than a two-character head has.
class SortableList : public BufferedList {
 public:
  std::function<void(int column)> on_column_click;
  void ShowSort(int column, bool descending) {
    HWND header = reinterpret_cast<HWND>(SendMessageW(hwnd(), LVM_GETHEADER, 0, 0));
    const int count = header ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
    for (int i = 0; i < count && i < kUsageGroupColumns; ++i) {
      std::wstring text = Wide(UsageGroupColumnTitle(i));
      if (i == column) text += descending ? L"\x25BC" : L"\x25B2";
      HDITEMW item{};
      item.mask = HDI_TEXT;
      item.pszText = text.data();
      SendMessageW(header, HDM_SETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
  }
  LRESULT OnNotify(NMHDR* header) override {
    if (header->code == LVN_COLUMNCLICK) {
      if (on_column_click) on_column_click(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
      return 0;
    }
    return ReportList::OnNotify(header);
  }
};

// The budget's edit box, which also tells when the focus leaves it: that confirms what was typed.
class BudgetEdit : public Edit {
 public:
  std::function<void()> on_focus_lost;
  void OnCommand(int code) override {
    Edit::OnCommand(code);
    if (code == EN_KILLFOCUS && on_focus_lost) on_focus_lost();
  }
};

class UsagePage : public PageView, public UsageView {
 public:
  ~UsagePage() override {
    if (page_ && IsWindow(page_)) RemoveWindowSubclass(page_, &UsagePage::PageProc, kPageSubclass);
  }

  void Create(HostWindow& page, PanelFrame& frame) override {
    frame_ = &frame;
    page_ = page.hwnd();
    presenter_.emplace(*this, frame.State(), frame.Services());
    UsagePresenter& p = *presenter_;

    // Created in reading order: the tab order follows. The page's top 14 pixels lie under the account
    // bar's frame, as on the other pages.
    totals_.Create(page, "", {12, 16, 656, 20}, ids::kUsageTotals, 12, true);
    budget_label_.Create(page, "每日令牌上限", {12, 45, 84, 22}, ids::kUsageLabelBase);
    budget_.Create(page, {96, 42, 96, 24}, ids::kUsageBudget);
    share_.Create(page, "", {200, 45, 252, 22}, ids::kUsageBudgetShare);
    range_label_.Create(page, "范围", {458, 45, 32, 22}, ids::kUsageLabelBase + 1);
    range_.Create(page, {490, 42, 76, 24}, ids::kUsageRange);
    export_.Create(page, "导出CSV", {576, 40, 92, 28}, ids::kUsageExport);

    const Rect96 question_box{8, 72, 660, 150}, token_box{8, 226, 660, 116};
    const Rect96 group_box{8, 346, 360, 206}, endpoint_box{374, 346, 294, 206};
    question_box_.Create(page, "每日问答（近30天）", question_box, ids::kUsageLabelBase + 2);
    questions_.Create(page, Inside(question_box, {6, 18, 648, 126}), ids::kUsageQuestionChart, kQuestionColours);
    token_box_.Create(page, "每日令牌（近30天）", token_box, ids::kUsageLabelBase + 3);
    tokens_.Create(page, Inside(token_box, {6, 18, 648, 92}), ids::kUsageTokenChart, kTokenColours);
    group_box_.Create(page, "群统计", group_box, ids::kUsageLabelBase + 4);
    std::vector<ReportList::Column> columns;
    // Wide enough for a head with its sort arrow.
    const int widths[kUsageGroupColumns] = {62, 68, 50, 50, 50, 50};
    for (int c = 0; c < kUsageGroupColumns; ++c) columns.push_back({UsageGroupColumnTitle(c), widths[c]});
    groups_.Create(page, Inside(group_box, {6, 18, 348, 180}), ids::kUsageGroups, columns);
    endpoint_box_.Create(page, "接口与模型", endpoint_box, ids::kUsageLabelBase + 5);
    endpoints_.Create(page, Inside(endpoint_box, {6, 18, 282, 180}), ids::kUsageEndpoints,
                      {{"接口", 44}, {"模型", 76}, {"请求", 40}, {"失败率", 48}, {"中位/95%", 72}});

    budget_.on_change = [&p](const std::string& text) { p.OnBudgetEdited(text); };
    budget_.on_return = [&p] { p.OnBudgetConfirmed(); };
    budget_.on_focus_lost = [&p] { p.OnBudgetConfirmed(); };
    range_.on_select = [&p](int index) { p.OnRangePicked(index); };
    export_.on_click = [&p] { p.OnExportClicked(); };
    groups_.on_column_click = [&p](int column) { p.OnColumnClicked(column); };
    // The page window is the panel's; its showing and the timer reach us through a subclass.
    SetWindowSubclass(page_, &UsagePage::PageProc, kPageSubclass, reinterpret_cast<DWORD_PTR>(this));
  }
  PanelPage* Presenter() override { return &*presenter_; }

  // UsageView
  // A label repaints on every text set: only a changed text is set.
  void SetTotals(const std::string& line) override { SetIfChanged(totals_, &totals_text_, line); }
  void SetCharts(const std::vector<ChartDay>& questions, const std::vector<ChartDay>& tokens) override {
    questions_.SetDays(questions);
    tokens_.SetDays(tokens);
  }
  void SetRangeItems(const std::vector<std::string>& items, int selected) override {
    range_.SetItems(items);
    range_.Select(selected);
  }
  void SetGroupRows(int rows, int sort_column, bool descending) override {
    // The same number of rows keeps the list's scroll position and selection: only the texts change.
    if (rows != groups_.RowCount()) {
      groups_.SetRows(rows, [this](int row, int column) {
        const auto& all = presenter_->Rows();
        return row < static_cast<int>(all.size()) ? UsageGroupCell(all[static_cast<std::size_t>(row)], column)
                                                 : std::string();
      });
    }
    InvalidateRect(groups_.hwnd(), nullptr, FALSE);
    if (sort_column != shown_sort_ || descending != shown_descending_) {
      groups_.ShowSort(sort_column, descending);
      shown_sort_ = sort_column;
      shown_descending_ = descending;
    }
  }
  void RedrawGroupRows(int first, int last) override {
    // Only the rows in view: the list invalidates item by item, thousands of calls for a long range.
    HWND list = groups_.hwnd();
    const int top = static_cast<int>(SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
    const int per_page = static_cast<int>(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0));
    first = std::max(first, top);
    last = std::min(last, top + per_page);
    if (first <= last)
      SendMessageW(list, LVM_REDRAWITEMS, static_cast<WPARAM>(first), static_cast<LPARAM>(last));
  }
  void SetEndpointRows(const std::vector<std::vector<std::string>>& rows) override {
    if (endpoints_set_ && rows == endpoint_rows_) return;
    endpoints_set_ = true;
    const bool same_count = rows.size() == endpoint_rows_.size();
    endpoint_rows_ = rows;
    if (!same_count) {
      endpoints_.SetRows(static_cast<int>(endpoint_rows_.size()), [this](int row, int column) {
        if (row >= static_cast<int>(endpoint_rows_.size())) return std::string();
        const auto& r = endpoint_rows_[static_cast<std::size_t>(row)];
        return column >= 0 && column < static_cast<int>(r.size()) ? r[static_cast<std::size_t>(column)] : std::string();
      });
    }
    InvalidateRect(endpoints_.hwnd(), nullptr, FALSE);
  }
  void SetBudgetText(const std::string& text) override { budget_.SetText(text); }
  void SetBudgetShare(const std::string& text) override { SetIfChanged(share_, &share_text_, text); }
  void ShowMessage(std::string_view text, std::string_view title) override {
    AskUser(frame_->Window(), std::string(text), std::string(title), MB_OK | MB_ICONINFORMATION);
  }

 private:
  static void SetIfChanged(Label& label, std::string* shown, const std::string& text) {
    if (*shown == text) return;
    *shown = text;
    label.SetText(text);
  }

  static LRESULT CALLBACK PageProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<UsagePage*>(data);
    switch (msg) {
      case WM_SHOWWINDOW:
        if (wp) {
          SetTimer(hwnd, kRefreshTimer, kUsageRefreshMs, nullptr);
          self->presenter_->OnShown();
        } else {
          KillTimer(hwnd, kRefreshTimer);
          self->presenter_->OnHidden();
        }
        break;
      case WM_TIMER:
        if (wp == kRefreshTimer) {
          self->presenter_->Refresh();
          return 0;
        }
        break;
      case WM_NCDESTROY:
        KillTimer(hwnd, kRefreshTimer);
        RemoveWindowSubclass(hwnd, &UsagePage::PageProc, kPageSubclass);
        self->page_ = nullptr;
        break;
      default:
        break;
    }
    return DefSubclassProc(hwnd, msg, wp, lp);
  }

  PanelFrame* frame_ = nullptr;
  HWND page_ = nullptr;
  std::optional<UsagePresenter> presenter_;
  std::vector<std::vector<std::string>> endpoint_rows_;
  bool endpoints_set_ = false;
  std::string totals_text_, share_text_;
  int shown_sort_ = -1;
  bool shown_descending_ = false;
  Label totals_, budget_label_, share_, range_label_;
  BudgetEdit budget_;
  DropDown range_;
  Button export_;
  GroupBox question_box_, token_box_, group_box_, endpoint_box_;
  ChartWindow questions_, tokens_;
  SortableList groups_;
  BufferedList endpoints_;
};

}  // namespace

std::unique_ptr<PageView> MakeUsagePage() { return std::make_unique<UsagePage>(); }

}  // namespace zevrin::views
