// The group message pipeline. Settings are read from their INI files at each step, so a change made
// in the control panel applies to the next message.
#include "messaging/group_pipeline.h"

#include <cstdint>
#include <string>

#include "announce/version_check.h"
#include "config/chat_profile.h"
#include "config/ini_store.h"
#include "config/paths.h"
#include "conversation/history.h"
#include "customapi/command_names.h"
#include "customapi/custom_command.h"
#include "formats/gbk_text.h"
#include "hostapi/host_api.h"
#include "hostapi/message_codes.h"
#include "messaging/status_report.h"

namespace zevrin {
namespace {

constexpr char kStatusCommand[] = "运行状态";
constexpr char kClearCommand[] = "清除缓存";
constexpr char kOn[] = "开";
constexpr std::int32_t kNoClearType = 83;

struct Message {
  std::int64_t sender;
  std::int64_t account;
  std::int64_t group;
  std::int32_t type;
  std::string content;
};

void Send(const Message& m, std::string_view text) { Host().发送群消息(m.account, m.group, text, 0); }

void Answer(const Message& m, const std::string& question) {
  const std::string mention = MentionCode(m.sender, true);
  Send(m, mention + Ask(std::to_string(m.account), question, std::to_string(m.group),
                        std::to_string(m.sender)));
}

void RunCustomCommand(const Message& m) {
  const std::string& name = m.content;
  // The type is read afresh before each kind, as the panel may change it meanwhile.
  if (CommandSendType(name) == kSendTypeText) Send(m, RunTextCommand(name));
  if (CommandSendType(name) == kSendTypePicture) {
    const Bytes picture = RunPictureCommand(name);
    Send(m, Host().上传群图片(m.account, m.group, false, picture));
  }
  if (CommandSendType(name) == kSendTypeVideo) {
    const std::string video = RunVideoCommand(name);
    const Bytes cover = AccountAvatar(m.account);
    Send(m, Host().上传小视频(m.account, m.group, video, cover));
  }
}

bool MayTalk(const Message& m) {
  const std::string account = std::to_string(m.account);
  if (ReadValue(SettingPath("账号配置.ini"), account, "群聊开关", "关") == kOn) return true;
  return ReadValue(SettingPath("用户授权.ini"), account, std::to_string(m.sender), "未授权") ==
         "已授权";
}

// Answers the text after `lead` when the text begins with it; the spaces go again before the cut.
void AnswerAfter(const Message& m, const std::string& lead) {
  if (!gbk::StartsWith(m.content, lead)) return;
  Answer(m, gbk::CutPrefix(gbk::RemoveSpaces(m.content), lead.size()));
}

void ApplyReplyRules(const Message& m) {
  const std::string path = SettingPath("群聊配置.ini");
  const std::string account = std::to_string(m.account);
  const std::string group = std::to_string(m.group);
  if (ReadValue(path, account, group + "全部回复", "关") == kOn) {
    Answer(m, m.content);
    return;
  }
  if (ReadValue(path, account, group + "AT模式", "关") == kOn) {
    AnswerAfter(m, MentionCode(m.account, false));
    return;
  }
  const std::string prefix = ReadValue(path, account, group + "消息前缀", "");
  if (prefix.empty()) return;
  AnswerAfter(m, prefix);
}

}  // namespace

int HandleGroupMessage(GroupMessageEvent& copy) {
  Message m{copy.Sender, copy.Account, copy.Group, copy.MessageType,
            copy.Content ? std::string(copy.Content) : std::string()};
  if (m.sender == m.account || m.sender == copy.OtherQQ) return 0;
  if (!PassVersionGate()) return 0;
  if (m.content == kStatusCommand) {
    Send(m, StatusReport());
    return 0;
  }
  m.content = gbk::RemoveSpaces(m.content);
  if (IsCustomCommand(m.content)) {
    RunCustomCommand(m);
    return 0;
  }
  if (!MayTalk(m)) return 0;
  if (m.type != kNoClearType && m.content == kClearCommand) {
    Send(m, ClearHistory(std::to_string(m.group), std::to_string(m.sender)));
    return 0;
  }
  ApplyReplyRules(m);
  return 0;
}

}  // namespace zevrin
