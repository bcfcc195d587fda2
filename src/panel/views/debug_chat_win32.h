// Win32: the debug chat window "GPT-调试窗口" and its control ids.
#pragma once

#include "panel/views/page_view_win32.h"

namespace zevrin::panel_ids {

inline constexpr int kDebugKeys = 1900;        // 组合框1
inline constexpr int kDebugModels = 1901;      // 组合框2
inline constexpr int kDebugEndpoints = 1902;   // 组合框3
inline constexpr int kDebugPersonaLabel = 1903;
inline constexpr int kDebugPersona = 1904;     // 编辑框1
inline constexpr int kDebugAnswerBox = 1905;   // 分组框2 回答
inline constexpr int kDebugTranscript = 1906;  // 编辑框_调试回复
inline constexpr int kDebugQuestionBox = 1907; // 分组框1
inline constexpr int kDebugQuestion = 1908;    // 编辑框_调试问题
inline constexpr int kDebugFrame = 1909;       // the group box around everything
inline constexpr int kDebugTranscriptBar = 1910;  // the transcript's scroll bar

}  // namespace zevrin::panel_ids

namespace zevrin::views {

std::unique_ptr<OwnedWindow> MakeDebugChatWindow(PanelFrame& frame);
// The entry lists changed: every open debug window shows the new names.
void RefreshDebugChatWindows();

}  // namespace zevrin::views
