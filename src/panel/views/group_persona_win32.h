// Win32: the 本群人设 window (modal over the panel) and its control ids.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "panel/group_list_page.h"
#include "panel/views/page_view_win32.h"

namespace zevrin::panel_ids {

inline constexpr int kGpHeading = 1220;
inline constexpr int kGpText = 1221;
inline constexpr int kGpHint = 1222;
inline constexpr int kGpSave = 1223;
inline constexpr int kGpClose = 1224;

}  // namespace zevrin::panel_ids

namespace zevrin::views {

// Opens the window for the group and account over the panel, which takes no input while it shows;
// `saved` runs after a save. Null when the window cannot be made.
std::unique_ptr<OwnedWindow> OpenGroupPersonaWindow(PanelFrame& frame, const std::string& account,
                                                    const GroupRow& group, std::function<void()> saved);

}  // namespace zevrin::views
