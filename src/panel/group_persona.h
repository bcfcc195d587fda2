// 本群人设: the small window that sets one group's own persona for an account (群聊配置.ini,
// <group>人设). An empty text means the group uses the account's persona.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zevrin {

inline constexpr char kGroupPersonaTitle[] = "本群人设";

class GroupPersonaView {
 public:
  virtual ~GroupPersonaView() = default;
  // The line that says which group and account the window is about.
  virtual void SetHeading(const std::string& text) = 0;
  // The persona box (line breaks CR LF); setting it calls nothing back.
  virtual void SetPersonaText(const std::string& text) = 0;
  virtual std::string PersonaText() const = 0;
  virtual void ShowMessage(std::string_view text, std::string_view title) = 0;
  // Yes/No question with No as the default answer; true for Yes.
  virtual bool Confirm(std::string_view text, std::string_view title) = 0;
  virtual void Close() = 0;
};

class GroupPersonaPresenter {
 public:
  // `saved` runs after a successful save, before the window closes.
  GroupPersonaPresenter(GroupPersonaView& view, std::string account, std::string group, std::string group_name,
                        std::function<void()> saved = {});

  // Shows the group's persona as stored (empty when it has none).
  void Open();
  // 保存: writes the text and closes; a refused write says so and leaves the window as it is.
  void Save();
  // 关闭, Esc or the window's close: asks first when the text differs from what was shown.
  void CloseRequested();

 private:
  GroupPersonaView& view_;
  std::string account_, group_, group_name_;
  std::function<void()> saved_;
  std::string shown_;  // the text as loaded, to tell an edit from none
};

}  // namespace zevrin
