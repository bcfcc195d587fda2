// The twelve functions the host calls; each forwards to the lifecycle functions.
#include <cstdint>

#include "hostapi/host_call.h"
#include "plugin/lifecycle.h"

extern "C" {
// 初始化 in GBK; the .def file maps the export name onto this symbol.
#if defined(_WIN32)
const char* HOSTAPI ZevrinInitialize(const char* api_table, const char* plugin_key);
#else
const char* ZevrinInitialize(const char* api_table, const char* plugin_key) __asm__("\xB3\xF5\xCA\xBC\xBB\xAF");
#endif
std::int32_t HOSTAPI _AppStart();
std::int32_t HOSTAPI _AppEnd();
std::int32_t HOSTAPI _AppUnload();
std::int32_t HOSTAPI _ControlPanel();
std::int32_t HOSTAPI _OnGroup(const void* record);
std::int32_t HOSTAPI _OnPrivate(const void* record);
std::int32_t HOSTAPI _OnEvent(const void* record);
std::int32_t HOSTAPI _OnGuildPush(const void* record);
const char* HOSTAPI _OnPluginMessage(const void* record);
const char* HOSTAPI _GetTicket(std::int32_t a, std::int32_t b, const char* text);
const char* HOSTAPI _GetPhoneVefCode(std::int32_t a, std::int32_t b, const char* text);
}

namespace {

std::intptr_t AddressOf(const void* f) { return reinterpret_cast<std::intptr_t>(f); }

zevrin::ExportAddresses Addresses() {
  zevrin::ExportAddresses a;
  a.app_start = AddressOf(reinterpret_cast<const void*>(&_AppStart));
  a.app_end = AddressOf(reinterpret_cast<const void*>(&_AppEnd));
  a.app_unload = AddressOf(reinterpret_cast<const void*>(&_AppUnload));
  a.control_panel = AddressOf(reinterpret_cast<const void*>(&_ControlPanel));
  a.on_group = AddressOf(reinterpret_cast<const void*>(&_OnGroup));
  a.on_guild_push = AddressOf(reinterpret_cast<const void*>(&_OnGuildPush));
  a.on_event = AddressOf(reinterpret_cast<const void*>(&_OnEvent));
  return a;
}

// Built when the library is loaded, destroyed when it is unloaded. Nothing may leave either: an
// exception here would end the host's process inside its loader. The objects are built again on
// first use should the load have failed.
struct PluginLifetime {
  PluginLifetime() {
    try {
      zevrin::LoadPlugin();
    } catch (...) {
    }
  }
  ~PluginLifetime() {
    try {
      zevrin::UnloadPlugin();
    } catch (...) {
    }
  }
};
PluginLifetime g_lifetime;

}  // namespace

extern "C" {
const char* HOSTAPI ZevrinInitialize(const char* api_table, const char* plugin_key) {
  return zevrin::PluginInitialize(api_table, plugin_key, Addresses());
}
std::int32_t HOSTAPI _AppStart() { return zevrin::PluginAppStart(); }
std::int32_t HOSTAPI _AppEnd() { return zevrin::PluginAppEnd(); }
std::int32_t HOSTAPI _AppUnload() { return zevrin::PluginAppUnload(); }
std::int32_t HOSTAPI _ControlPanel() { return zevrin::PluginControlPanel(); }
std::int32_t HOSTAPI _OnGroup(const void* record) { return zevrin::PluginOnGroup(record); }
std::int32_t HOSTAPI _OnPrivate(const void* record) { return zevrin::PluginOnPrivate(record); }
std::int32_t HOSTAPI _OnEvent(const void* record) { return zevrin::PluginOnEvent(record); }
std::int32_t HOSTAPI _OnGuildPush(const void* record) { return zevrin::PluginOnGuildPush(record); }
const char* HOSTAPI _OnPluginMessage(const void* record) { return zevrin::PluginOnPluginMessage(record); }
const char* HOSTAPI _GetTicket(std::int32_t a, std::int32_t b, const char* text) {
  return zevrin::PluginGetTicket(a, b, text);
}
const char* HOSTAPI _GetPhoneVefCode(std::int32_t a, std::int32_t b, const char* text) {
  return zevrin::PluginGetPhoneVefCode(a, b, text);
}
}
