// What the DLL benches play of the host: a few host operations in the operation table, the plug-in
// loaded, initialised and started as the host does it, and a group message record.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "formats/codec.h"
#include "hostapi/host_records.h"

namespace zevrin::bench {

using RecordArg = std::int32_t(__stdcall*)(const void*);
using SendGroupFn = const char*(__stdcall*)(const char*, std::int64_t, std::int64_t, const char*, std::int32_t);

inline std::string& DataDir() {
  static std::string dir;  // GBK, ends with a backslash
  return dir;
}

inline std::wstring Wide(const std::string& gbk) {
  std::u16string u = GbkToUtf16(gbk);
  return std::wstring(u.begin(), u.end());
}

// The data directory below the current one, made when missing.
inline void UseDataDir(const std::string& name) {
  wchar_t cwd[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, cwd);
  DataDir() = Utf16ToGbk(std::u16string(reinterpret_cast<const char16_t*>(cwd))) + "\\" + name + "\\";
  CreateDirectoryW(Wide(DataDir()).c_str(), nullptr);
}

inline const char* __stdcall HostLog(const char*, const char*, std::int32_t, std::int32_t) { return ""; }
inline const char* __stdcall HostDataDirectory(const char*) { return DataDir().c_str(); }
inline const char* __stdcall HostVersion(const char*) { return "5.0"; }
inline const char* __stdcall HostNickname(const char*, const char*) { return "bench member"; }

// The operation table: the log, the data directory, the host's version, nicknames and this 发送群消息.
inline std::string OperationTable(SendGroupFn send_group) {
  auto address = [](const void* f) {
    return std::to_string(static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(f)));
  };
  return "{\"输出日志\":" + address(reinterpret_cast<const void*>(&HostLog)) +
         ",\"取插件数据目录\":" + address(reinterpret_cast<const void*>(&HostDataDirectory)) +
         ",\"取框架版本\":" + address(reinterpret_cast<const void*>(&HostVersion)) +
         ",\"取昵称_从缓存\":" + address(reinterpret_cast<const void*>(&HostNickname)) +
         ",\"发送群消息\":" + address(reinterpret_cast<const void*>(send_group)) + "}";
}

// Loads the DLL, calls 初始化 with the table and _AppStart; its _OnGroup, or null (said on stderr).
inline RecordArg LoadAndStart(const std::string& dll, const std::string& table) {
  using Initialize = const char*(__stdcall*)(const char*, const char*);
  using NoArg = std::int32_t(__stdcall*)();
  HMODULE m = LoadLibraryW(Wide(dll).c_str());
  if (!m) {
    std::fprintf(stderr, "cannot load %s (error %lu)\n", dll.c_str(), GetLastError());
    return nullptr;
  }
  auto find = [m](const char* name) { return reinterpret_cast<void*>(GetProcAddress(m, name)); };
  auto initialize = reinterpret_cast<Initialize>(find("初始化"));
  auto app_start = reinterpret_cast<NoArg>(find("_AppStart"));
  auto on_group = reinterpret_cast<RecordArg>(find("_OnGroup"));
  if (!initialize || !app_start || !on_group) {
    std::fprintf(stderr, "exports missing in %s\n", dll.c_str());
    return nullptr;
  }
  initialize(table.c_str(), "bench-key");
  app_start();
  return on_group;
}

// A plain text message of `sender` in `group` to `account`; `text` must outlive the record.
inline GroupMessageEvent GroupText(std::int64_t account, std::int64_t group, std::int64_t sender, std::string& text) {
  GroupMessageEvent record;
  std::memset(&record, 0, sizeof record);
  record.Sender = sender;
  record.Account = account;
  record.Group = group;
  record.MessageType = 1;
  record.Content = text.data();
  return record;
}

}  // namespace zevrin::bench
