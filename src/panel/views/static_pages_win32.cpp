// The pages without a presenter of their own: 首页 (texts set by the panel), 关于我们 and 为爱发电.
#include "panel/control_ids.h"
#include "panel/views/panel_pages_win32.h"
#include "system/build_info.h"
#include "system/system.h"

namespace zevrin::views {

namespace ids = panel_ids;

namespace {

constexpr COLORREF kPanelTint = RGB(236, 243, 252);

// A tinted panel on a page; its labels are its children, placed relative to it.
void CreatePanel(HostWindow& panel, HostWindow& page, const Rect96& rect) {
  // The panel is a child of the page and takes the page's DPI. It must be created before its
  // labels, which are given it as their parent.
  HostWindowArgs args;
  args.parent = page.hwnd();
  args.rect = rect;
  args.background = kPanelTint;
  args.dpi = page.Dpi();
  panel.Create(args);
}

// The strings are borrowed, not copied. The link pointer is kept by a click handler long after
// Create returns, so it must point at text that lives as long, such as a literal.
struct CardText {
  const char* name;
  const char* contact;
  const char* link;
};

}  // namespace

// The version, group number and notice labels start empty and are filled later through the view's
// setters.
void FrontPageView::Create(HostWindow& page, PanelFrame&) {
  CreatePanel(version_box_, page, {12, 31, 208, 120});
  version_title_.Create(version_box_, "当前版本号：", {0, 0, 208, 56}, 0, 16, true, true);
  // Placed at 10,79 of the page, over its panel.
  version_.Create(version_box_, "", {-2, 48, 208, 72}, ids::kVersionText, 24, true, true);

  CreatePanel(group_box_, page, {234, 32, 208, 120});
  group_title_.Create(group_box_, "插件管方群：", {0, 0, 208, 56}, 0, 16, true, true);
  group_number_.Create(group_box_, "", {-1, 57, 208, 41}, ids::kGroupNumber, 14, false, true);
  // The link ends at 87 + 32 = 119, just inside the panel's height of 120.
  group_link_.Create(group_box_, "点击此处进入官方群", {15, 87, 176, 32}, ids::kGroupLink);
  // on_group_link is looked up at the click, so it may be assigned after Create; while it is empty
  // a click does nothing.
  group_link_.on_click = [this] {
    if (on_group_link) on_group_link();
  };

  CreatePanel(notice_box_, page, {10, 167, 657, 279});
  notice_title_.Create(notice_box_, "插件公告", {0, 0, 657, 56}, 0, 16, true, true);
  notice_.Create(notice_box_, "", {1, 60, 656, 211}, ids::kNotice, 14, false, false, Label::kWrapping);
}

void AboutPageView::Create(HostWindow& page, PanelFrame&) {
  static const CardText kCards[4] = {
      {"作者", "", "https://github.com/"},
      {"贡献者", "感谢测试与建议的朋友", "https://github.com/"},
      {"赞助者", "感谢为爱发电的每一位", "https://github.com/"},
      {"用户群", "欢迎加入交流", "https://github.com/"},
  };
  // In the order of kCards: one index picks a card's texts, box, picture and control id.
  static const Rect96 kBoxes[4] = {{32, 29, 257, 96}, {370, 28, 257, 96}, {32, 136, 257, 96}, {367, 136, 257, 96}};
  for (int i = 0; i < 4; ++i) {
    Card& c = cards_[i];
    const Rect96& box = kBoxes[i];
    c.box.Create(page, "", box);
    c.picture.Create(page, Inside(box, {6, 12, 86, 80}));
    // Needs four consecutive picture ids from kArtCard1 on.
    c.picture.SetResourceImage(kArtCard1 + i);
    std::string name = kCards[i].name;
    std::string contact = kCards[i].contact;
    // Only the first card is completed here: its name is extended and its empty contact replaced.
    if (i == 0) {
      name += std::string("：") + kAuthorName;
      contact = std::string("联系：") + kMakerContact;
    }
    c.name.Create(page, name, Inside(box, {100, 14, 150, 22}), 0, 13, true);
    c.contact.Create(page, contact, Inside(box, {100, 38, 150, 22}));
    c.link.Create(page, "点击进入个人主页", Inside(box, {100, 64, 150, 22}), ids::kAboutLinkBase + i);
    // The handler copies this pointer, not the loop variable, which is gone by the time of a
    // click.
    const char* target = kCards[i].link;
    c.link.on_click = [target] { sys::OpenInBrowser(target); };
  }
}

void DonationPageView::Create(HostWindow& page, PanelFrame&) {
  static const char* const kCaptions[3] = {"一杯咖啡", "一顿午饭", "一份心意"};
  const Rect96 top{8, 8, 664, 259};
  pictures_box_.Create(page, "", top);
  for (int i = 0; i < 3; ++i) {
    // Three columns of 220 start at 2, 222 and 442; the last ends at 662 of the box's 664.
    pictures_[i].Create(page, Inside(top, {2 + 220 * i, 12, 220, 190}));
    pictures_[i].SetResourceImage(kArtDonation1 + i);
    captions_[i].Create(page, kCaptions[i], Inside(top, {2 + 220 * i, 206, 220, 44}), 0, 14, true, true);
  }
  const Rect96 bottom{8, 268, 664, 264};
  lists_box_.Create(page, "", bottom);
  donors1_.Create(page, Inside(bottom, {3, 11, 257, 248}), ids::kDonors1, Edit::kReadOnlyMultiLine);
  thanks_.Create(page, "感谢每一位为爱发电的朋友！\r\n\r\n你们的支持让插件得以持续更新。", Inside(bottom, {268, 16, 128, 240}),
                 0, 13, false, true, Label::kWrapping);
  donors2_.Create(page, Inside(bottom, {401, 11, 257, 248}), ids::kDonors2, Edit::kReadOnlyMultiLine);
}

// Read-only stops typing, not SetText. The first text goes left of the thanks, the second right.
void DonationPageView::SetDonorLists(const std::string& first, const std::string& second) {
  donors1_.SetText(first);
  donors2_.SetText(second);
}

}  // namespace zevrin::views
