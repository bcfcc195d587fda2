// Win32: the 接口管理 window and its control ids.
#pragma once

#include "panel/views/page_view_win32.h"

namespace zevrin::panel_ids {

// Per list n (0 接口, 1 密钥, 2 对话模型): kEmListBase + 10 * n + the offset below.
inline constexpr int kEmListBase = 2000;
inline constexpr int kEmBox = 0, kEmRows = 1, kEmInput = 2, kEmAdd = 3, kEmChange = 4, kEmDelete = 5,
                     kEmUp = 6, kEmDown = 7;
inline constexpr int kEmHint = 2050;
inline constexpr int kEmStatus = 2051;
inline constexpr int kEmSave = 2052;
inline constexpr int kEmClose = 2053;
// The [对话] settings: the group box, field i's edit at kEmDialogueBase + i (its label at
// kEmDialogueLabelBase + i), in the order of kDialogueFields, and switch i's check box at
// kEmSwitchIds[i], in the order of kDialogueSwitches.
inline constexpr int kEmDialogueBox = 2054;
inline constexpr int kEmMarkdown = 2055;
inline constexpr int kEmShowReason = 2056;
inline constexpr int kEmStream = 2086;
inline constexpr int kEmPiecewise = 2087;
inline constexpr int kEmSwitchIds[] = {kEmMarkdown, kEmShowReason, kEmStream, kEmPiecewise};
inline constexpr int kEmDialogueBase = 2060;
inline constexpr int kEmDialogueLabelBase = 2030;
// The fallback entry names (list n at kEmFallbackBase + n, its label at kEmFallbackLabelBase + n)
// and the selected model's [模型参数] with its label.
inline constexpr int kEmParameters = 2057;
inline constexpr int kEmParametersLabel = 2058;
inline constexpr int kEmFallbackBase = 2080;
inline constexpr int kEmFallbackLabelBase = 2083;

}  // namespace zevrin::panel_ids

namespace zevrin::views {

std::unique_ptr<OwnedWindow> MakeEndpointManagerWindow(PanelFrame& frame);

}  // namespace zevrin::views
