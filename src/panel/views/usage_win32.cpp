// Win32: the 使用统计 page: totals line, budget field, range drop-down, export, two double-buffered
// daily charts painted from the chart model, the group and endpoint tables, and the refresh timer.
#include "panel/views/usage_win32.h"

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

// A child window that paints one daily chart through a memory bitmap: the screen gets one finished
// picture per paint, so a refresh never flickers.
class ChartWindow : public HostWindow {
 public:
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
    layout_ = LayoutDailyChart(days, size_.width, size_.height);
    if (hwnd()) InvalidateRect(hwnd(), nullptr, FALSE);
  }

 protected:
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == WM_ERASEBKGND) return 1;  // the paint covers every pixel
    if (msg != WM_PAINT) return HostWindow::Handle(msg, wp, lp);
    PAINTSTRUCT ps;
    HDC screen = BeginPaint(hwnd(), &ps);
    RECT client{};
    GetClientRect(hwnd(), &client);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
    HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
    Paint(dc, client);
    BitBlt(screen, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    SelectObject(dc, old_bitmap);
    DeleteObject(bitmap);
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
  void Text(HDC dc, const Rect96& r, const std::string& gbk, UINT align) const {
    const std::wstring w = Wide(gbk);
    RECT rc = Px(r);
    DrawTextW(dc, w.c_str(), static_cast<int>(w.size()), &rc, align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }

  void Paint(HDC dc, const RECT& client) const {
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
    SetTextColor(dc, RGB(90, 96, 110));
    for (const ChartTick& t : l.ticks) Text(dc, t.label, t.text, DT_RIGHT);
    for (const ChartBar& b : l.bars) {
      if (b.today) continue;
      Text(dc, b.label, b.text, DT_CENTER);
    }
    for (int k = 0; k < 2; ++k) {
      Fill(dc, l.legend[k], colours_->parts[k]);
      Text(dc, l.legend_text[k], colours_->names[k], DT_LEFT);
    }
    if (l.empty_text.width > 0) {
      SetTextColor(dc, RGB(150, 156, 168));
      Text(dc, l.empty_text, "暂无数据", DT_CENTER);
    }
    // Today's day in bold, the colour of the mark's frame.
    SelectObject(dc, UiFont(Dpi(), 11, true));
    SetTextColor(dc, RGB(176, 110, 0));
    for (const ChartBar& b : l.bars)
      if (b.today) Text(dc, b.label, b.text, DT_CENTER);
    SelectObject(dc, old_font);
  }

  const ChartColours* colours_ = nullptr;
  Rect96 size_;
  ChartLayout layout_;
};

// A report list whose column heads sort: the head shows the order with the header's arrow.
class SortableList : public ReportList {
 public:
  std::function<void(int column)> on_column_click;
  void ShowSort(int column, bool descending) {
    HWND header = reinterpret_cast<HWND>(SendMessageW(hwnd(), LVM_GETHEADER, 0, 0));
    const int count = header ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
    for (int i = 0; i < count; ++i) {
      HDITEMW item{};
      item.mask = HDI_FORMAT;
      SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
      item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
      if (i == column) item.fmt |= descending ? HDF_SORTDOWN : HDF_SORTUP;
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

    // Created in reading order: the tab order follows.
    totals_.Create(page, "", {12, 8, 656, 22}, ids::kUsageTotals, 13, true);
    budget_label_.Create(page, "每日令牌上限", {12, 39, 84, 22}, ids::kUsageLabelBase);
    budget_.Create(page, {96, 36, 96, 24}, ids::kUsageBudget);
    share_.Create(page, "", {200, 39, 252, 22}, ids::kUsageBudgetShare);
    range_label_.Create(page, "范围", {458, 39, 32, 22}, ids::kUsageLabelBase + 1);
    range_.Create(page, {490, 36, 76, 24}, ids::kUsageRange);
    export_.Create(page, "导出CSV", {576, 34, 92, 28}, ids::kUsageExport);

    const Rect96 question_box{8, 66, 660, 156}, token_box{8, 226, 660, 118};
    const Rect96 group_box{8, 348, 360, 204}, endpoint_box{374, 348, 294, 204};
    question_box_.Create(page, "每日问答（近30天）", question_box, ids::kUsageLabelBase + 2);
    questions_.Create(page, Inside(question_box, {6, 18, 648, 132}), ids::kUsageQuestionChart, kQuestionColours);
    token_box_.Create(page, "每日令牌（近30天）", token_box, ids::kUsageLabelBase + 3);
    tokens_.Create(page, Inside(token_box, {6, 18, 648, 94}), ids::kUsageTokenChart, kTokenColours);
    group_box_.Create(page, "群统计", group_box, ids::kUsageLabelBase + 4);
    std::vector<ReportList::Column> columns;
    const int widths[kUsageGroupColumns] = {70, 84, 40, 40, 40, 56};
    for (int c = 0; c < kUsageGroupColumns; ++c) columns.push_back({UsageGroupColumnTitle(c), widths[c]});
    groups_.Create(page, Inside(group_box, {6, 18, 348, 180}), ids::kUsageGroups, columns);
    endpoint_box_.Create(page, "接口与模型", endpoint_box, ids::kUsageLabelBase + 5);
    endpoints_.Create(page, Inside(endpoint_box, {6, 18, 282, 180}), ids::kUsageEndpoints,
                      {{"接口", 44}, {"模型", 76}, {"请求", 40}, {"失败率", 48}, {"中位/95%", 72}});

    budget_.on_change = [&p](const std::string& text) { p.OnBudgetChanged(text); };
    range_.on_select = [&p](int index) { p.OnRangePicked(index); };
    export_.on_click = [&p] { p.OnExportClicked(); };
    groups_.on_column_click = [&p](int column) { p.OnColumnClicked(column); };
    // The page window is the panel's; its showing and the timer reach us through a subclass.
    SetWindowSubclass(page_, &UsagePage::PageProc, kPageSubclass, reinterpret_cast<DWORD_PTR>(this));
  }
  PanelPage* Presenter() override { return &*presenter_; }

  // UsageView
  void SetTotals(const std::string& line) override { totals_.SetText(line); }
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
  void SetEndpointRows(const std::vector<std::vector<std::string>>& rows) override {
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
  void SetBudgetShare(const std::string& text) override { share_.SetText(text); }
  void ShowMessage(std::string_view text, std::string_view title) override {
    AskUser(frame_->Window(), std::string(text), std::string(title), MB_OK | MB_ICONINFORMATION);
  }

 private:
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
  int shown_sort_ = -1;
  bool shown_descending_ = false;
  Label totals_, budget_label_, share_, range_label_;
  Edit budget_;
  DropDown range_;
  Button export_;
  GroupBox question_box_, token_box_, group_box_, endpoint_box_;
  ChartWindow questions_, tokens_;
  SortableList groups_;
  ReportList endpoints_;
};

}  // namespace

std::unique_ptr<PageView> MakeUsagePage() { return std::make_unique<UsagePage>(); }

}  // namespace zevrin::views
