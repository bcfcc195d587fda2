// The private message pipeline: reads no setting; only type 166 is acted upon.
#include "messaging/private_pipeline.h"

#include <cstdint>
#include <string>

#include "hostapi/host_api.h"
#include "messaging/status_report.h"

namespace zevrin {
namespace {

constexpr std::int32_t kTextMessageType = 166;

}  // namespace

int HandlePrivateMessage(PrivateMessageEvent& copy) {
  if (copy.Sender == copy.Account) return 0;
  if (copy.MessageType != kTextMessageType) return 0;
  const std::string content(TextOf(copy.Content));
  // The host stores the sent message's numbers in these fields of the copy; nothing reads them.
  Host().发送好友消息(copy.Account, copy.Sender, "收到内容：" + content, &copy.EchoMessageNumber,
                      &copy.SendFlag);
  if (content == "运行状态") {
    Host().发送好友消息(copy.Account, copy.Sender, StatusReport(), &copy.SendMessageNumber,
                        &copy.SendFlag);
  }
  return 0;
}

}  // namespace zevrin
