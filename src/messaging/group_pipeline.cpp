// The group message pipeline. Settings are read from their INI files at each step, so a change made
// in the control panel applies to the next message.
#include "messaging/group_pipeline.h"

#include <cstdint>
#include <string>

#include "announce/version_check.h"
#include "config/settings.h"
#include "conversation/ask.h"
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
  Send(m, mention + Ask(QqText(m.account), question, QqText(m.group), QqText(m.sender)));
}

void RunCustomCommand(const Message& m) {
  const std::string& name = m.content;
  // The type is read afresh before each kind, as the panel may change it meanwhile.
  if (CommandSendType(name) == kSendText) Send(m, RunTextCommand(name));
  if (CommandSendType(name) == kSendPicture) {
    const Bytes picture = RunPictureCommand(name);
    Send(m, Host().上传群图片(m.account, m.group, false, picture));
  }
  if (CommandSendType(name) == kSendVideo) {
    const std::string video = RunVideoCommand(name);
    const Bytes cover = AccountAvatar(m.account);
    Send(m, Host().上传小视频(m.account, m.group, video, cover));
  }
}

bool MayTalk(const Message& m) {
  const std::string account = QqText(m.account);
  if (ReadSwitch(kAccountConfigFile, account, kKeyGroupSwitch)) return true;
  return ReadSetting(kUserAuthFile, account, QqText(m.sender), kUnauthorised) == kAuthorised;
}

// Answers the text after `lead` when the text begins with it; the spaces go again before the cut.
void AnswerAfter(const Message& m, const std::string& lead) {
  if (!gbk::StartsWith(m.content, lead)) return;
  Answer(m, gbk::CutPrefix(gbk::RemoveSpaces(m.content), lead.size()));
}

void ApplyReplyRules(const Message& m) {
  const std::string account = QqText(m.account);
  const std::string group = QqText(m.group);
  if (ReadSwitch(kGroupConfigFile, account, GroupRuleKey(group, kSuffixReplyAll))) {
    Answer(m, m.content);
    return;
  }
  if (ReadSwitch(kGroupConfigFile, account, GroupRuleKey(group, kSuffixAtMode))) {
    AnswerAfter(m, MentionCode(m.account, false));
    return;
  }
  const std::string prefix =
      ReadSetting(kGroupConfigFile, account, GroupRuleKey(group, kSuffixPrefix), "");
  if (prefix.empty()) return;
  AnswerAfter(m, prefix);
}

}  // namespace

int HandleGroupMessage(GroupMessageEvent& copy) {
  Message m{copy.Sender, copy.Account, copy.Group, copy.MessageType,
            std::string(TextOf(copy.Content))};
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
    Send(m, ClearHistory(QqText(m.group), QqText(m.sender)));
    return 0;
  }
  ApplyReplyRules(m);
  return 0;
}

}  // namespace zevrin
