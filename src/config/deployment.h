// Values the deployment supplies, read at start from 部署配置.ini in the data directory: the chat
// endpoints, API keys and models, the note's share link and the avatar service host.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// One value of the data directory's 部署配置.ini, whatever encoding the file was saved in (UTF-16 or
// UTF-8 with a byte-order mark, UTF-8 without one, else GBK); `default_value` when the key is missing.
// The decoded file stays in memory and is read again only when its size, time or identity changed,
// so this is cheap enough for every message.
std::string ReadDeploymentValue(std::string_view section, std::string_view key,
                                std::string_view default_value);

struct DeploymentKey {
  std::string name;
  std::string value;
};
struct DeploymentSection {
  std::string name;
  std::vector<DeploymentKey> keys;
};

// The keys of one section with a value, in file order, as reads see them.
std::vector<DeploymentKey> ReadDeploymentSection(std::string_view section);

// The value of `key` among a section's keys (names compared as reads compare them), or the default.
std::string DeploymentValueOf(const std::vector<DeploymentKey>& keys, std::string_view key,
                              std::string_view default_value);

// Saves the whole file at once (temporary file and rename) in the encoding it has (GBK when it is
// new). The first section of each given name gets exactly the given keys: keys not given are
// removed, lines that already read as given keep their bytes, lines without "=" stay. Sections not
// given keep every byte; a missing one is added at the end. False, with the file untouched, when a
// name or value holds a line break or NUL, a key name holds "=" or a section name "]" (each would
// read back as something else), or when the file could not be read (it is there) or written.
bool SaveDeploymentSections(const std::vector<DeploymentSection>& sections);

// A settings text file's bytes as GBK, whatever encoding they were saved in, detected as for
// 部署配置.ini (UTF-16 or UTF-8 with a byte-order mark, UTF-8 without one, else GBK); the mark dropped.
std::string DecodeSettingsText(std::string_view bytes);

// The same on a file named by its path.
std::string ReadDeploymentValueAt(std::string_view path, std::string_view section, std::string_view key,
                                  std::string_view default_value);
std::vector<DeploymentKey> ReadDeploymentSectionAt(std::string_view path, std::string_view section);
bool SaveDeploymentSectionsAt(std::string_view path, const std::vector<DeploymentSection>& sections);

// Reads the file at `path`; a key stored in the clear is rewritten as ProtectKey gives it.
DeploymentSettings ReadDeploymentSettings(std::string_view path);

// Kept from the last start; empty before it.
std::string NoticeShareLink();
std::string AvatarServiceHost();
void SetDeploymentValues(std::string_view notice_link, std::string_view avatar_host);

// Platform part. RevealKey gives the key in the clear from its stored text: Windows decrypts a
// protected one for the current user (empty when it is damaged or another user's). ProtectKey gives
// the stored form of a key found in the clear, or empty to leave it as written (POSIX, where the
// file's permissions are what guard it).
std::string RevealKey(const std::string& stored);
std::string ProtectKey(const std::string& plain);

// Base64 (standard alphabet, padded) for the protected form; Decode gives false on bad input.
std::string Base64Encode(std::string_view bytes);
bool Base64Decode(std::string_view text, std::string* bytes);

}  // namespace zevrin
