// The chat profile of a bot account (entry names and persona from 机器人配置.ini, read for every
// question) and the start-time preparation of the entry lists from the deployment settings.
#pragma once

#include <string>
#include <string_view>

namespace zevrin {

struct ChatProfile {
  std::string endpoint_name;
  std::string key_name;
  std::string model_name;
  std::string persona;
};

// The account's section of 机器人配置.ini, read afresh, each value with its default. An existing
// empty 人设 stays empty.
ChatProfile ReadChatProfile(std::string_view account);

struct ChatSettingsStatus {
  int endpoints = 0;
  int keys = 0;
  int models = 0;
  bool has_notice = false;
  bool ready = false;  // at least one endpoint and one key with a value
};

// _AppStart, once the data directory is set: reads 部署配置.ini, refills the three entry lists and
// keeps the note link and avatar host. Without an endpoint or a key it says so once in the host's
// log (never showing a key).
ChatSettingsStatus PrepareChatSettings();

// Followed by the path of the file that was read, so a misplaced file is found.
inline constexpr char kChatSettingsMissingLog[] = "未配置对话接口或密钥，请在部署配置.ini中填写，读取的文件：";

}  // namespace zevrin
