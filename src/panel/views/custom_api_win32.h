// Win32: the 自定义API page and its control ids.
#pragma once

#include "panel/views/page_view_win32.h"

namespace zevrin::panel_ids {

inline constexpr int kApiList = 1300;      // 列表框_自定义API列表
inline constexpr int kApiCommand = 1301;   // 编辑框_自定义API_功能指令
inline constexpr int kApiUrl = 1302;       // 编辑框_自定义API_API地址
inline constexpr int kApiParams = 1303;    // 编辑框_自定义API_提交参数
inline constexpr int kApiMethod = 1304;    // 组合框_自定义API_提交方式
inline constexpr int kApiReply = 1305;     // 编辑框_自定义API_调试返回
inline constexpr int kApiContent = 1306;   // 编辑框_自定义API_发送内容
inline constexpr int kApiSendType = 1307;  // 组合框_自定义PAI_发送类型
inline constexpr int kApiSave = 1308;      // 按钮1 保存
inline constexpr int kApiSend = 1309;      // 按钮2 发送请求
inline constexpr int kApiLabelBase = 1320; // the seven labels, in table order

}  // namespace zevrin::panel_ids

namespace zevrin::views {

std::unique_ptr<PageView> MakeCustomApiPage();

}  // namespace zevrin::views
