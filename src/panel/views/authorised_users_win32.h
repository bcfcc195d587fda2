// Win32: the 授权用户 page and its control ids.
#pragma once

#include "panel/views/page_view_win32.h"

namespace zevrin::panel_ids {

inline constexpr int kUsersList = 1400;     // 超级列表框1
inline constexpr int kUsersOverlay = 1401;  // 外形框1
inline constexpr int kUsersOverlayTitle = 1402;
inline constexpr int kUsersInput = 1403;    // 编辑框1
inline constexpr int kUsersConfirm = 1404;  // 确定
inline constexpr int kUsersBack = 1405;     // 返回

}  // namespace zevrin::panel_ids

namespace zevrin::views {

std::unique_ptr<PageView> MakeAuthorisedUsersPage();

}  // namespace zevrin::views
