// What the panel says when a write is refused: the file and the system's reason, in one message box.
// The presenters stop at the first refused write and leave the window as it is, so that nothing the
// user typed or ticked is lost.
#pragma once

#include <string>
#include <string_view>

namespace zevrin {

inline constexpr char kSaveFailedTitle[] = "保存失败";
// Asked before a window with unsaved changes closes.
inline constexpr char kDiscardChangesText[] = "修改尚未保存，确定放弃吗？";

// The message for a refused write of `path` (a full path) for `reason` (the system's words).
std::string SaveFailedText(std::string_view path, std::string_view reason);

// The message for the INI write of `file` (a settings file name) that this thread just saw fail.
std::string SettingSaveFailedText(std::string_view file);

// True when `s` holds a control character (a line break among them): no one-line setting takes one.
bool HasControlCharacter(std::string_view s);

}  // namespace zevrin
