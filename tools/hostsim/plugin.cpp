// Looking up the plug-in's exports.
#include "plugin.h"

namespace hostsim {
namespace {

template <class Fn>
void Find(const Library& library, const char* name, const char* shown, Fn* out, std::string* missing) {
  void* p = library.Symbol(name);
  if (!p) *missing += std::string(missing->empty() ? "" : ", ") + shown;
  *out = reinterpret_cast<Fn>(p);
}

}  // namespace

bool Plugin::Bind(const Library& library, std::string* error) {
  std::string missing;
  Find(library, "\xB3\xF5\xCA\xBC\xBB\xAF", u8"初始化", &initialize, &missing);  // 初始化 in GBK
  Find(library, "_AppStart", "_AppStart", &app_start, &missing);
  Find(library, "_AppEnd", "_AppEnd", &app_end, &missing);
  Find(library, "_AppUnload", "_AppUnload", &app_unload, &missing);
  Find(library, "_ControlPanel", "_ControlPanel", &control_panel, &missing);
  Find(library, "_OnGroup", "_OnGroup", &on_group, &missing);
  Find(library, "_OnPrivate", "_OnPrivate", &on_private, &missing);
  Find(library, "_OnEvent", "_OnEvent", &on_event, &missing);
  Find(library, "_OnGuildPush", "_OnGuildPush", &on_guild_push, &missing);
  Find(library, "_OnPluginMessage", "_OnPluginMessage", &on_plugin_message, &missing);
  Find(library, "_GetTicket", "_GetTicket", &get_ticket, &missing);
  Find(library, "_GetPhoneVefCode", "_GetPhoneVefCode", &get_phone_vef_code, &missing);
  if (!missing.empty()) *error = "missing exports: " + missing;
  return missing.empty();
}

}  // namespace hostsim
