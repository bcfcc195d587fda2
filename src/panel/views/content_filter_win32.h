// Win32: the 内容过滤 window (opened from 接口管理) and its control ids.
#pragma once

#include "panel/views/page_view_win32.h"

namespace zevrin::panel_ids {

// Child window ids, consecutive from 2200 to 2220, each given to one control in
// ContentFilterWindow::Create. HostWindow finds controls by handle, so the callbacks do not depend
// on these numbers.
inline constexpr int kCfListBox = 2200;
inline constexpr int kCfList = 2201;
inline constexpr int kCfCount = 2202;
inline constexpr int kCfSettingsBox = 2203;
inline constexpr int kCfQuestions = 2204;
inline constexpr int kCfAnswersLabel = 2205;
inline constexpr int kCfAnswers = 2206;
inline constexpr int kCfLinksLabel = 2207;
inline constexpr int kCfLinks = 2208;
inline constexpr int kCfHintLabel = 2209;
inline constexpr int kCfHint = 2210;
inline constexpr int kCfTestBox = 2211;
inline constexpr int kCfPhrase = 2212;
inline constexpr int kCfTest = 2213;
inline constexpr int kCfQuestionLabel = 2214;
inline constexpr int kCfQuestionResult = 2215;
inline constexpr int kCfAnswerLabel = 2216;
inline constexpr int kCfAnswerResult = 2217;
inline constexpr int kCfStatus = 2218;
inline constexpr int kCfSave = 2219;
inline constexpr int kCfClose = 2220;

}  // namespace zevrin::panel_ids

namespace zevrin::views {

// The caller owns the returned window. It keeps a reference to `frame`, which therefore has to
// outlive it.
std::unique_ptr<OwnedWindow> MakeContentFilterWindow(PanelFrame& frame);

}  // namespace zevrin::views
