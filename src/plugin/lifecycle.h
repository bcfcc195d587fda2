// What the twelve exports do: exports.cpp forwards each one here, so that tests can drive the
// plug-in without loading the library.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zevrin {

// Entry addresses of the exports that the registration record announces.
struct ExportAddresses {
  std::intptr_t app_start = 0;
  std::intptr_t app_end = 0;
  std::intptr_t app_unload = 0;
  std::intptr_t control_panel = 0;
  std::intptr_t on_group = 0;
  std::intptr_t on_guild_push = 0;
  std::intptr_t on_event = 0;
};

// Load and unload of the process-wide objects (run by the library's own load and unload).
void LoadPlugin();
void UnloadPlugin();

// The registration record for these addresses (binds nothing).
std::string BuildRegistrationRecord(const ExportAddresses& addresses);

const char* PluginInitialize(const char* api_table, const char* plugin_key, const ExportAddresses& addresses);
std::int32_t PluginAppStart();
std::int32_t PluginAppEnd();
std::int32_t PluginAppUnload();
std::int32_t PluginControlPanel();
std::int32_t PluginOnGroup(const void* record);
std::int32_t PluginOnPrivate(const void* record);
std::int32_t PluginOnEvent(const void* record);
std::int32_t PluginOnGuildPush(const void* record);
const char* PluginOnPluginMessage(const void* record);
const char* PluginGetTicket(std::int32_t a, std::int32_t b, const char* text);
const char* PluginGetPhoneVefCode(std::int32_t a, std::int32_t b, const char* text);

// Tests only: runs at the start of every export's work, so a test can make that work throw as
// outside input would. An empty function removes it.
void SetExportProbeForTest(std::function<void(std::string_view what)> probe);

}  // namespace zevrin
