// 本群人设's presenter: read and write one group's persona in its stored form.
#include "panel/group_persona.h"

#include <utility>

#include "config/ini_store.h"
#include "config/persona.h"
#include "config/settings.h"
#include "panel/save_failure.h"

namespace zevrin {
namespace {

constexpr char kTitle[] = "提示";

}  // namespace

GroupPersonaPresenter::GroupPersonaPresenter(GroupPersonaView& view, std::string account, std::string group,
                                             std::string group_name, std::function<void()> saved)
    : view_(view),
      account_(std::move(account)),
      group_(std::move(group)),
      group_name_(std::move(group_name)),
      saved_(std::move(saved)) {}

void GroupPersonaPresenter::Open() {
  view_.SetHeading("群：" + group_name_ + "（" + group_ + "）    账号：" + account_);
  shown_ = ReadGroupPersona(account_, group_);
  view_.SetPersonaText(shown_);
}

void GroupPersonaPresenter::Save() {
  const std::string text = view_.PersonaText();
  // A value longer than the INI store reads back would come back cut: refuse it rather than lose its end.
  const std::size_t stored = EncodePersona(text).size();
  if (stored > kIniValueLimit) {
    view_.ShowMessage("本群人设太长：保存后占 " + std::to_string(stored) + " 字节，最多 " +
                          std::to_string(kIniValueLimit) + " 字节（约 " + std::to_string(kIniValueLimit / 2) +
                          " 个汉字）。",
                      kTitle);
    return;
  }
  if (!WriteGroupPersona(account_, group_, text)) {
    view_.ShowMessage(SettingSaveFailedText(kGroupConfigFile), kSaveFailedTitle);
    return;
  }
  shown_ = text;
  if (saved_) saved_();
  view_.Close();
}

void GroupPersonaPresenter::CloseRequested() {
  if (view_.PersonaText() != shown_ && !view_.Confirm(kDiscardChangesText, kTitle)) return;
  view_.Close();
}

}  // namespace zevrin
