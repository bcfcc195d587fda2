// Control ids of the panel's windows: unique across all of them so that a UI test finds a control by id
// anywhere under the panel. 1 and 2 are IDOK and IDCANCEL (Enter and Esc) and never used.
#pragma once

namespace zevrin::panel_ids {

// Panel window: navigation column and account bar (1000-1099).
inline constexpr int kLogo = 1000;
inline constexpr int kNavFront = 1001;       // 插件首页
inline constexpr int kNavSettings = 1002;    // 插件设置
inline constexpr int kNavPersona = 1003;     // 人设设置
inline constexpr int kNavCustomApi = 1004;   // 自定义API
inline constexpr int kNavUsers = 1005;       // 授权用户
inline constexpr int kNavAbout = 1006;       // 关于我们
inline constexpr int kNavDonate = 1007;      // 为爱发电
inline constexpr int kNavBox = 1008;
inline constexpr int kNavUsage = 1009;       // 使用统计
inline constexpr int kAccountBox = 1010;
inline constexpr int kAvatar = 1011;
inline constexpr int kNickname = 1012;
inline constexpr int kAccountList = 1013;
inline constexpr int kExport = 1014;
inline constexpr int kMinimise = 1015;
inline constexpr int kClose = 1016;
inline constexpr int kTabs = 1017;
inline constexpr int kPageBase = 1020;      // page n's window is kPageBase + n

// 账号配置 page (1100-1199).
inline constexpr int kKeyList = 1100;        // 组合框1
inline constexpr int kModelList = 1101;      // 组合框2
inline constexpr int kEndpointList = 1102;   // 组合框3
inline constexpr int kPersona = 1103;        // 编辑框_人设
inline constexpr int kRestoreDefaults = 1104;
inline constexpr int kSavePersona = 1105;
inline constexpr int kDebug = 1106;          // 调试
inline constexpr int kEndpointManager = 1107;  // 接口管理
inline constexpr int kPersonaHint = 1108;
inline constexpr int kPersonaAdvert = 1109;

// 聊天设置 page (1200-1299).
inline constexpr int kPrivateSwitch = 1200;
inline constexpr int kGroupSwitch = 1201;
inline constexpr int kSearch = 1202;
inline constexpr int kGroupListBox = 1203;
inline constexpr int kGroupTable = 1204;     // 超级列表框_群列表
inline constexpr int kRulesBox = 1205;
inline constexpr int kGroupLabel = 1206;
inline constexpr int kReplyAll = 1207;
inline constexpr int kAtMode = 1208;
inline constexpr int kPrefix = 1209;
inline constexpr int kSaveRules = 1210;

// 本群人设 window: 1220-1229 (views/group_persona_win32.h).

// 自定义API page: 1300-1399; 授权用户 page: 1400-1499 (their own files).

// 首页 (1500-1599).
inline constexpr int kVersionText = 1500;    // 透明标签_插件版本
inline constexpr int kGroupNumber = 1501;    // 官方群号
inline constexpr int kGroupLink = 1502;      // 官方群链接
inline constexpr int kNotice = 1503;         // 公告

// 关于我们 (1600-1699): card n's link is kAboutLinkBase + n.
inline constexpr int kAboutLinkBase = 1600;

// 为爱发电 (1700-1799).
inline constexpr int kDonors1 = 1700;        // 发电名单1
inline constexpr int kDonors2 = 1701;        // 发电名单2

// 载入 window (1800-1899).
inline constexpr int kLoadingText = 1800;

// Debug window: 1900-1999; 接口管理 window: 2000-2099; 使用统计 page: 2100-2199; 内容过滤 window:
// 2200-2299 (their own files).

}  // namespace zevrin::panel_ids
