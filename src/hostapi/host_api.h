// The one object through which every host operation is called: looked up by name in the ApiTable on
// every call and called with the PluginKey first. A missing operation gives an empty result.
#pragma once

#include <cstdint>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "formats/codec.h"

namespace zevrin {

// One entry of the host's group list (only what the system reads).
struct HostGroup {
  std::int64_t group = 0;
  std::string name;
};

class HostApi {
 public:
  // Keeps copies of both texts, replacing earlier ones.
  void Bind(std::string_view plugin_key, std::string_view api_table);
  // Entry address of an operation, 0 when absent or not a number.
  std::intptr_t ResolveOperation(std::string_view name) const;

  std::string 输出日志(std::string_view text, std::int32_t color = 32768,
                      std::int32_t background = 16777215) const;
  std::string 发送好友消息(std::int64_t account, std::int64_t friend_qq, std::string_view text,
                          std::int64_t* out_message, std::int32_t* out_flag) const;
  std::string 发送群消息(std::int64_t account, std::int64_t group, std::string_view text,
                        std::int32_t flag = 0) const;
  std::string 上传群图片(std::int64_t account, std::int64_t group, bool flag,
                        std::string_view picture) const;
  std::string 取昵称_从缓存(std::string_view qq) const;
  std::string 取框架QQ() const;
  // The host's result; the groups are filled only when it is non-zero.
  std::int32_t 取群列表(std::int64_t account, std::vector<HostGroup>* groups) const;
  std::string 取插件数据目录() const;
  std::string 取框架版本() const;
  std::string 上传小视频(std::int64_t account, std::int64_t group, std::string_view video,
                        std::string_view cover) const;

 private:
  // The key and the address of one operation, read together under the lock (a second 初始化 may
  // rebind while other threads call operations).
  std::string KeyAndAddress(std::string_view name, std::intptr_t* address) const;

  mutable std::shared_mutex mutex_;
  std::string plugin_key_;
  std::string api_table_;
};

// The picture and video codes as the system completes them: a code ending with "]" gets the size
// (and cartoon, str or time) fields before that bracket; any other text stays as it is.
std::string CompletePictureCode(std::string_view code);
std::string CompleteVideoCode(std::string_view code);

// The process-wide instance.
HostApi& Host();

}  // namespace zevrin
