// The chat profile of an account and the start-time chat settings.
#include "config/chat_profile.h"

#include "config/deployment.h"
#include "config/entry_lists.h"
#include "config/paths.h"
#include "config/persona.h"
#include "config/settings.h"
#include "hostapi/host_api.h"
#include "system/build_info.h"

namespace zevrin {
namespace {

// Any entry of the list with a value: an all-empty list is as good as none.
bool HasValue(const EntryListSet& lists, EntryListKind kind) {
  for (const std::string& v : lists.Values(kind))
    if (!v.empty()) return true;
  return false;
}

}  // namespace

ChatProfile ReadChatProfile(std::string_view account) {
  ChatProfile p;
  p.endpoint_name = ReadSetting(kRobotConfigFile, account, kKeyEndpoint, kDefaultEndpointEntry);
  p.key_name = ReadSetting(kRobotConfigFile, account, kKeyApiKey, kDefaultKeyEntry);
  p.model_name = ReadSetting(kRobotConfigFile, account, kKeyModel, kDefaultModelEntry);
  p.persona = ReadPersona(account);
  return p;
}

ChatSettingsStatus PrepareChatSettings() {
  const std::string path = SettingPath(kDeploymentFile);
  DeploymentSettings s = ReadDeploymentSettings(path);
  ReplaceEntryLists({EntryLines(s.endpoints), EntryLines(s.keys), EntryLines(s.models)});
  s.keys.assign(s.keys.size(), '\0');  // the list holds them now; no second copy lingers
  SetDeploymentValues(s.notice_link, s.avatar_host);

  ChatSettingsStatus status;
  const auto lists = EntryListsSnapshot();
  status.endpoints = lists->Count(EntryListKind::kEndpoint);
  status.keys = lists->Count(EntryListKind::kKey);
  status.models = lists->Count(EntryListKind::kModel);
  status.has_notice = !s.notice_link.empty();
  status.ready = HasValue(*lists, EntryListKind::kEndpoint) && HasValue(*lists, EntryListKind::kKey);
  if (!status.ready) Host().输出日志(kChatSettingsMissingLog + path);
  return status;
}

}  // namespace zevrin
