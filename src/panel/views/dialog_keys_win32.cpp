// Tab order by reading order, and Enter, Esc and the menu keys for the windows of the dialog loop.
#include "panel/views/dialog_keys_win32.h"

#include <algorithm>
#include <map>

#include "panel/views/controls_win32.h"

namespace zevrin::views {
namespace {

// Tops this close (at 96 DPI) are one row: boxes beside each other rarely start on the same pixel.
constexpr int kRowSlack96 = 10;

bool HasClass(HWND hwnd, const wchar_t* name) {
  wchar_t cls[32] = {};
  GetClassNameW(hwnd, cls, 32);
  return lstrcmpiW(cls, name) == 0;
}

LONG_PTR Style(HWND hwnd) { return GetWindowLongPtrW(hwnd, GWL_STYLE); }

Control* WrapperOf(HWND hwnd) {
  HostWindow* parent = hwnd ? HostWindow::FromHandle(GetParent(hwnd)) : nullptr;
  return parent ? parent->ControlOf(hwnd) : nullptr;
}

// By the wrapper where there is one: no class name to ask for.
bool IsGroupBox(HWND hwnd) {
  if (Control* c = WrapperOf(hwnd)) return dynamic_cast<GroupBox*>(c) != nullptr;
  return HasClass(hwnd, L"Button") && (Style(hwnd) & BS_TYPEMASK) == BS_GROUPBOX;
}

// Push buttons and the owner-drawn links: Enter clicks them as Space does.
bool IsPushLike(HWND hwnd) {
  if (!HasClass(hwnd, L"Button")) return false;
  const LONG_PTR type = Style(hwnd) & BS_TYPEMASK;
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_OWNERDRAW;
}

struct Part {
  HWND hwnd = nullptr;
  RECT rect{};
  enum Kind { kStop, kBox, kContainer } kind = kStop;
  std::vector<Part> inner;
};

long Area(const RECT& r) { return static_cast<long>(r.right - r.left) * (r.bottom - r.top); }

bool HoldsCentre(const RECT& box, const RECT& r) {
  const long x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  return x >= box.left && x < box.right && y >= box.top && y < box.bottom;
}

// Rows top to bottom, left to right within a row.
void ReadingOrder(std::vector<Part>& parts, int slack) {
  std::stable_sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.rect.top < b.rect.top; });
  for (std::size_t row = 0; row < parts.size();) {
    std::size_t end = row + 1;
    while (end < parts.size() && parts[end].rect.top - parts[row].rect.top <= slack) ++end;
    std::stable_sort(parts.begin() + static_cast<std::ptrdiff_t>(row), parts.begin() + static_cast<std::ptrdiff_t>(end),
                     [](const Part& a, const Part& b) { return a.rect.left < b.rect.left; });
    row = end;
  }
  for (Part& p : parts) ReadingOrder(p.inner, slack);
}

// Every window under `top` with its children, from one enumeration: under Wine each GetWindow step
// asks the server, a whole enumeration asks it once per level.
using Children = std::map<HWND, std::vector<HWND>>;

BOOL CALLBACK AddChild(HWND hwnd, LPARAM lp) {
  (*reinterpret_cast<Children*>(lp))[GetParent(hwnd)].push_back(hwnd);
  return TRUE;
}

Children ChildrenUnder(HWND top) {
  Children children;
  EnumChildWindows(top, AddChild, reinterpret_cast<LPARAM>(&children));
  return children;
}

const std::vector<HWND>& ChildrenOf(const Children& all, HWND container) {
  static const std::vector<HWND> kNone;
  auto it = all.find(container);
  return it == all.end() ? kNone : it->second;
}

// Few calls per window (each is a trip into the system under Wine): the style says shown and
// enabled (the walk only enters shown, enabled containers), the wrapper says what a control is.
std::vector<Part> PartsOf(const Children& all, HWND container) {
  std::vector<Part> flat;
  HostWindow* host = HostWindow::FromHandle(container);
  for (HWND c : ChildrenOf(all, container)) {
    const LONG_PTR style = Style(c);
    if (!(style & WS_VISIBLE) || (style & WS_DISABLED)) continue;
    Control* wrapped = host ? host->ControlOf(c) : nullptr;
    Part p;
    p.hwnd = c;
    if (!wrapped && HostWindow::FromHandle(c)) {
      p.kind = Part::kContainer;
      p.inner = PartsOf(all, c);
    } else if (wrapped ? dynamic_cast<GroupBox*>(wrapped) != nullptr : IsGroupBox(c)) {
      p.kind = Part::kBox;
    } else if (style & WS_TABSTOP) {
      p.kind = Part::kStop;
    } else {
      continue;
    }
    GetWindowRect(c, &p.rect);
    flat.push_back(std::move(p));
  }
  // Each part belongs to the smallest group box (larger than itself) that holds its centre.
  const std::size_t n = flat.size();
  std::vector<int> owner(n, -1);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t b = 0; b < n; ++b) {
      if (b == i || flat[b].kind != Part::kBox || Area(flat[b].rect) <= Area(flat[i].rect)) continue;
      if (!HoldsCentre(flat[b].rect, flat[i].rect)) continue;
      if (owner[i] < 0 || Area(flat[b].rect) < Area(flat[static_cast<std::size_t>(owner[i])].rect))
        owner[i] = static_cast<int>(b);
    }
  }
  // Build the tree from the leaves up: a box takes its parts once they hold theirs.
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return Area(flat[a].rect) < Area(flat[b].rect); });
  std::vector<Part> roots;
  for (std::size_t i : order) {
    if (owner[i] >= 0) {
      flat[static_cast<std::size_t>(owner[i])].inner.push_back(std::move(flat[i]));
    } else {
      roots.push_back(std::move(flat[i]));
    }
  }
  return roots;
}

// The stops in order, each with the number of the group box or window that holds it.
void Flatten(const std::vector<Part>& parts, int holder, int* holders, std::vector<HWND>* out,
             std::vector<int>* held_by) {
  for (const Part& p : parts) {
    if (p.kind == Part::kStop) {
      out->push_back(p.hwnd);
      held_by->push_back(holder);
    }
    if (!p.inner.empty()) Flatten(p.inner, ++*holders, holders, out, held_by);
  }
}

// The first shown modal part under `container`; null when none shows.
HWND ShownModal(const Children& all, HWND container) {
  for (HWND c : ChildrenOf(all, container)) {
    HostWindow* host = HostWindow::FromHandle(c);
    if (!host || !IsWindowVisible(c)) continue;
    if (host->Modal()) return c;
    if (HWND inner = ShownModal(all, c)) return inner;
  }
  return nullptr;
}

// An open drop-down list keeps Enter and Esc: they choose or close the list.
bool InOpenDropDown(HWND focus) {
  for (HWND w = focus; w; w = GetParent(w)) {
    if (HasClass(w, WC_COMBOBOXW)) return SendMessageW(w, CB_GETDROPPEDSTATE, 0, 0) != FALSE;
    if (HostWindow::FromHandle(w)) break;
  }
  return false;
}

// The nearest host window from `from` outwards (up to `top`) with the handler.
template <class Pick>
bool RunNearest(HWND top, HWND from, Pick pick) {
  for (HWND w = from; w; w = GetParent(w)) {
    if (HostWindow* host = HostWindow::FromHandle(w)) {
      const std::function<void()>& handler = pick(*host);
      if (handler) {
        const std::function<void()> run = handler;  // the handler may destroy its window
        run();
        return true;
      }
    }
    if (w == top) break;
  }
  return false;
}

void TabStops(HWND top, std::vector<HWND>* stops, std::vector<int>* held_by) {
  const Children all = ChildrenUnder(top);
  HWND root = ShownModal(all, top);
  if (!root) root = top;
  std::vector<Part> parts = PartsOf(all, root);
  ReadingOrder(parts, MulDiv(kRowSlack96, WindowDpi(top), kDesignDpi));
  int holders = 0;
  Flatten(parts, 0, &holders, stops, held_by);
}

void MoveFocus(HWND top, HWND focus, bool backwards) {
  const std::vector<HWND> stops = TabOrder(top);
  if (stops.empty()) return;
  const int n = static_cast<int>(stops.size());
  int at = -1;
  for (int i = 0; i < n; ++i) {
    if (stops[static_cast<std::size_t>(i)] == focus || IsChild(stops[static_cast<std::size_t>(i)], focus)) {
      at = i;
      break;
    }
  }
  const int next = at < 0 ? (backwards ? n - 1 : 0) : (at + (backwards ? n - 1 : 1)) % n;
  HWND target = stops[static_cast<std::size_t>(next)];
  SetFocus(target);
  // As a dialog does: a single-line edit reached by Tab has its text selected, ready to be replaced.
  if (HasClass(target, L"Edit") && !(Style(target) & ES_MULTILINE)) SendMessageW(target, EM_SETSEL, 0, -1);
}

bool Down(int vk) { return GetKeyState(vk) < 0; }

// Buttons, check boxes and links: an arrow key is theirs only to move among their neighbours.
bool IsButtonLike(HWND hwnd) {
  if (!HasClass(hwnd, L"Button")) return false;
  const LONG_PTR type = Style(hwnd) & BS_TYPEMASK;
  return type != BS_GROUPBOX && type != BS_RADIOBUTTON && type != BS_AUTORADIOBUTTON;
}

// As in a dialog's group: the arrows move the focus among the buttons next to each other in the tab
// order inside one group box (or window), round at the ends; a lone button keeps it. Nothing is pressed.
void MoveInButtonGroup(HWND top, HWND focus, bool backwards) {
  std::vector<HWND> stops;
  std::vector<int> held_by;
  TabStops(top, &stops, &held_by);
  const auto found = std::find(stops.begin(), stops.end(), focus);
  if (found == stops.end()) return;
  const std::size_t at = static_cast<std::size_t>(found - stops.begin());
  auto in_group = [&](std::size_t i) { return held_by[i] == held_by[at] && IsButtonLike(stops[i]); };
  std::size_t first = at, last = at;
  while (first > 0 && in_group(first - 1)) --first;
  while (last + 1 < stops.size() && in_group(last + 1)) ++last;
  if (first == last) return;
  const std::size_t next = backwards ? (at == first ? last : at - 1) : (at == last ? first : at + 1);
  SetFocus(stops[next]);
}

bool g_menu_by_keyboard = false;  // the panel's thread only

}  // namespace

bool OpeningMenuByKeyboard() { return g_menu_by_keyboard; }

std::vector<HWND> TabOrder(HWND top) {
  std::vector<HWND> stops;
  std::vector<int> held_by;
  TabStops(top, &stops, &held_by);
  return stops;
}

DialogKey HandleDialogKey(HWND top, const MSG& msg) {
  const bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
  const bool up = msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP;
  if (!down && !up) return DialogKey::kNotMine;
  const int vk = static_cast<int>(msg.wParam);
  HWND focus = GetFocus();
  if (focus && focus != top && !IsChild(top, focus)) focus = nullptr;

  // The menu keys: the key-up is ours too, so that no second menu follows from the default handling.
  const bool menu_key = vk == VK_APPS || (vk == VK_F10 && Down(VK_SHIFT));
  if (menu_key) {
    if (down) {
      if (Control* c = WrapperOf(focus)) {
        g_menu_by_keyboard = true;
        c->OnKeyboardMenu();
        g_menu_by_keyboard = false;
      }
    }
    return DialogKey::kConsumed;
  }
  if (msg.message != WM_KEYDOWN || Down(VK_MENU)) return DialogKey::kNotMine;

  switch (vk) {
    case VK_TAB: {
      if (Down(VK_CONTROL)) {
        // A tab character where one makes sense: inside a multi-line box.
        Control* c = WrapperOf(focus);
        if (c && c->TakesEnter() && HasClass(focus, L"Edit"))
          SendMessageW(focus, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"\t"));
        return DialogKey::kConsumed;
      }
      MoveFocus(top, focus, Down(VK_SHIFT));
      return DialogKey::kConsumed;
    }
    case VK_RETURN: {
      if (!focus) return DialogKey::kConsumed;
      if (InOpenDropDown(focus)) return DialogKey::kPass;
      Control* c = WrapperOf(focus);
      if (c && c->TakesEnter()) return DialogKey::kPass;
      if (IsPushLike(focus)) {
        if (IsWindowEnabled(focus))
          SendMessageW(GetParent(focus), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(focus), BN_CLICKED),
                       reinterpret_cast<LPARAM>(focus));
        return DialogKey::kConsumed;
      }
      if (c && c->on_return) {
        const std::function<void()> run = c->on_return;
        run();
        return DialogKey::kConsumed;
      }
      RunNearest(top, GetParent(focus), [](HostWindow& h) -> const std::function<void()>& { return h.on_default; });
      return DialogKey::kConsumed;
    }
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN: {
      // The dialog manager would ask a dialog procedure we do not have to move the focus: nothing.
      if (!focus || !IsButtonLike(focus)) return DialogKey::kNotMine;
      MoveInButtonGroup(top, focus, vk == VK_LEFT || vk == VK_UP);
      return DialogKey::kConsumed;
    }
    case VK_ESCAPE: {
      if (focus && InOpenDropDown(focus)) return DialogKey::kPass;
      RunNearest(top, focus ? focus : top, [](HostWindow& h) -> const std::function<void()>& { return h.on_cancel; });
      return DialogKey::kConsumed;
    }
    default:
      return DialogKey::kNotMine;
  }
}

}  // namespace zevrin::views
