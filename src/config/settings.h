// The six INI files of the data directory: their names, sections, keys, value words and defaults,
// and small readers over SettingPath + IniStore. Every read opens the file again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zevrin {

// Files.
inline constexpr char kRobotConfigFile[] = "机器人配置.ini";     // section = account
inline constexpr char kAccountConfigFile[] = "账号配置.ini";     // section = account
inline constexpr char kGroupConfigFile[] = "群聊配置.ini";       // section = account, key = group + suffix
inline constexpr char kUserAuthFile[] = "用户授权.ini";          // section = account, key = user
inline constexpr char kCustomApiFile[] = "自定义API.ini";        // section = command text
inline constexpr char kGlobalConfigFile[] = "全局配置.ini";      // section kGlobalSection

// Switch values: only "开" is on.
inline constexpr char kSwitchOn[] = "开";
inline constexpr char kSwitchOff[] = "关";

// 机器人配置.ini: the chat profile of an account (entry names, and the persona itself).
inline constexpr char kKeyEndpoint[] = "接口";
inline constexpr char kKeyApiKey[] = "密钥";
inline constexpr char kKeyModel[] = "对话模型";
inline constexpr char kKeyPersona[] = "人设";
inline constexpr char kDefaultEndpointEntry[] = "接口1";
inline constexpr char kDefaultKeyEntry[] = "密钥1";
inline constexpr char kDefaultModelEntry[] = "对话模型1";
// The persona default is kDefaultPersona of system/build_info.h (a build setting).

// 账号配置.ini; both default to kSwitchOff.
inline constexpr char kKeyGroupSwitch[] = "群聊开关";
inline constexpr char kKeyPrivateSwitch[] = "私聊开关";

// 群聊配置.ini: key = group number in decimal + suffix. The two rules default to kSwitchOff, the
// prefix to the empty text (no prefix rule).
inline constexpr char kSuffixReplyAll[] = "全部回复";
inline constexpr char kSuffixAtMode[] = "AT模式";
inline constexpr char kSuffixPrefix[] = "消息前缀";
// The group's own persona (config/persona.h); empty or absent: the account's.
inline constexpr char kSuffixPersona[] = "人设";

// 用户授权.ini: only kAuthorised authorises; a missing key reads as kUnauthorised.
inline constexpr char kAuthorised[] = "已授权";
inline constexpr char kUnauthorised[] = "未授权";

// 自定义API.ini: every key defaults to the empty text.
inline constexpr char kKeyApiUrl[] = "API地址";
inline constexpr char kKeyApiParams[] = "提交参数";
inline constexpr char kKeyApiMethod[] = "提交方式";
inline constexpr char kKeyApiContent[] = "发送内容";
inline constexpr char kKeyApiSendType[] = "发送类型";
inline constexpr char kMethodGet[] = "GET";
inline constexpr char kMethodPost[] = "POST";
inline constexpr char kSendText[] = "文本";
inline constexpr char kSendPicture[] = "图片";
inline constexpr char kSendVideo[] = "视频";

// 全局配置.ini: shown by the status report; nothing writes it.
inline constexpr char kGlobalSection[] = "全局";
inline constexpr char kKeyGlobalKey[] = "密钥";
inline constexpr char kKeyGlobalModel[] = "模型";
inline constexpr char kDefaultGlobalKey[] = "密钥1";
inline constexpr char kDefaultGlobalModel[] = "对话模型1";

// ReadValue(SettingPath(file), section, key, default_value) and the matching write and deletes.
std::string ReadSetting(std::string_view file, std::string_view section, std::string_view key,
                        std::string_view default_value);
bool WriteSetting(std::string_view file, std::string_view section, std::string_view key,
                  std::string_view value);
bool DeleteSettingKey(std::string_view file, std::string_view section, std::string_view key);
bool DeleteSettingSection(std::string_view file, std::string_view section);

// A QQ number as a section name or key: decimal.
std::string QqText(std::int64_t number);
// 群聊配置.ini key: the group number immediately followed by the rule's suffix.
std::string GroupRuleKey(std::string_view group, std::string_view suffix);

// A switch text counts as on only when it is exactly "开".
inline bool IsOn(std::string_view value) { return value == kSwitchOn; }
// A switch read with its default "关".
bool ReadSwitch(std::string_view file, std::string_view section, std::string_view key);

}  // namespace zevrin
