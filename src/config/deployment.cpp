// Reading the deployment file and keeping the values that readers ask for later.
#include "config/deployment.h"

#include <algorithm>
#include <mutex>

#include "hostapi/host_api.h"

namespace zevrin {
namespace {

constexpr char kKeysLeftPlainLog[] = "部署配置.ini 读写失败，明文密钥本次未改写为加密形式，文件未改动：";

// No value read back can hold a line break, so this default marks a missing key.
constexpr char kMissing[] = "\n";

std::mutex g_mutex;
std::string g_notice_link;
std::string g_avatar_host;

// Values of keys 1, 2, … joined by CR LF, up to the first missing key (at most ten).
template <typename Reveal>
std::string ReadLines(std::string_view path, std::string_view section, Reveal reveal) {
  std::string joined;
  for (int i = 1; i <= 10; ++i) {
    std::string v = ReadDeploymentValueAt(path, section, std::to_string(i), kMissing);
    if (v == kMissing) break;
    if (i > 1) joined += "\r\n";
    joined += reveal(v);
  }
  return joined;
}

// The keys that are read (1, 2, … up to the first missing) and stand in the clear are saved protected.
void ProtectPlainKeys(std::string_view path) {
  std::vector<DeploymentKey> keys = ReadDeploymentSectionAt(path, kDeploySectionKeys);
  const std::string_view prefix = kProtectedKeyPrefix;
  bool changed = false;
  for (int i = 1; i <= 10; ++i) {
    const std::string number = std::to_string(i);
    auto k = std::find_if(keys.begin(), keys.end(), [&](const DeploymentKey& key) { return key.name == number; });
    if (k == keys.end()) break;
    if (k->value.empty() || k->value.compare(0, prefix.size(), prefix) == 0) continue;
    std::string sealed = ProtectKey(k->value);
    if (sealed.empty()) continue;
    k->value = std::move(sealed);
    changed = true;
  }
  if (changed && !SaveDeploymentSectionsAt(path, {DeploymentSection{kDeploySectionKeys, std::move(keys)}}))
    Host().输出日志(kKeysLeftPlainLog + std::string(path));
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

DeploymentSettings ReadDeploymentSettings(std::string_view path) {
  auto as_is = [](const std::string& v) { return v; };
  DeploymentSettings s;
  s.endpoints = ReadLines(path, kDeploySectionEndpoints, as_is);
  s.keys = ReadLines(path, kDeploySectionKeys, [](const std::string& v) { return RevealKey(v); });
  ProtectPlainKeys(path);
  bool has_models = ReadDeploymentValueAt(path, kDeploySectionModels, "1", kMissing) != kMissing;
  s.models = has_models ? ReadLines(path, kDeploySectionModels, as_is) : std::string(kBuiltInModels);
  s.notice_link = ReadDeploymentValueAt(path, kDeploySectionNotice, kDeployKeyNoticeLink, "");
  s.avatar_host = ReadDeploymentValueAt(path, kDeploySectionAvatar, kDeployKeyAvatarHost, "");
  return s;
}

std::string NoticeShareLink() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_notice_link;
}

std::string AvatarServiceHost() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_avatar_host;
}

void SetDeploymentValues(std::string_view notice_link, std::string_view avatar_host) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_notice_link = std::string(notice_link);
  g_avatar_host = std::string(avatar_host);
}

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

bool Base64Decode(std::string_view text, std::string* bytes) {
  bytes->clear();
  if (text.size() % 4 != 0) return false;
  unsigned acc = 0;
  int bits = 0;
  std::size_t pad = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=' && i + 2 >= text.size()) { ++pad; continue; }
    else return false;
    if (pad) return false;  // data after padding
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes->push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return true;
}

}  // namespace zevrin
