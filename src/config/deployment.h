// Values the deployment supplies, read at start from 部署配置.ini in the data directory: the chat
// endpoints, API keys and models, the note's share link and the avatar service host.
#pragma once

#include <string>
#include <string_view>

namespace zevrin {

inline constexpr char kDeploymentFile[] = "部署配置.ini";
inline constexpr char kDeploySectionEndpoints[] = "接口";      // keys 1 … 10
inline constexpr char kDeploySectionKeys[] = "密钥";           // keys 1 … 10
inline constexpr char kDeploySectionModels[] = "对话模型";     // keys 1 … 10
inline constexpr char kDeploySectionNotice[] = "公告";
inline constexpr char kDeployKeyNoticeLink[] = "链接";
inline constexpr char kDeploySectionAvatar[] = "头像";
inline constexpr char kDeployKeyAvatarHost[] = "服务";
// Models when the file names none.
inline constexpr char kBuiltInModels[] = "command-r-plus\r\ngemini-1.5-pro-latest";
// What a protected key is stored as on Windows: this prefix, then Base64.
inline constexpr char kProtectedKeyPrefix[] = "dpapi:";

struct DeploymentSettings {
  std::string endpoints;    // lines joined by CR LF, in key order, up to the first missing key
  std::string keys;         // the same, keys in the clear (only in memory)
  std::string models;       // kBuiltInModels when the section has no key 1
  std::string notice_link;  // empty: no note
  std::string avatar_host;
};

// Reads the file at `path`. On Windows a key stored in the clear is rewritten protected.
DeploymentSettings ReadDeploymentSettings(std::string_view path);

// Kept from the last start; empty before it.
std::string NoticeShareLink();
std::string AvatarServiceHost();
void SetDeploymentValues(std::string_view notice_link, std::string_view avatar_host);

// Platform part: the key stored under `number` in [密钥] of the file, in the clear. Windows keeps it
// protected for the current user (and protects a plain one on the way); POSIX keeps it as written.
// `stored` is the text read from the file.
std::string RevealKey(std::string_view path, std::string_view number, const std::string& stored);

// Base64 (standard alphabet, padded) for the protected form; Decode gives false on bad input.
std::string Base64Encode(std::string_view bytes);
bool Base64Decode(std::string_view text, std::string* bytes);

}  // namespace zevrin
