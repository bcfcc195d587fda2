// Looking up the plug-in's exports.
#include "plugin.h"

#include <cstdlib>

#include "formats/json.h"

namespace hostsim {
namespace {

// Fills a Plugin's entry pointers from two sources. Bind looks up the library's exports by name
// through Find, and TakeRecordAddresses then replaces entries with the addresses given in the
// registration record, by way of Take and RecordAddress. Both go through their whole list before
// failing, so one error text names everything that is missing or bad. Bind has to come first,
// because an optional address of 0 leaves the entry as it was.
template <class Fn>
void Find(const Library& library, const char* name, const char* shown, Fn* out, std::string* missing) {
  void* p = library.Symbol(name);
  if (!p) *missing += std::string(missing->empty() ? "" : ", ") + shown;
  *out = reinterpret_cast<Fn>(p);
}

// A member of the record as an entry address: signed 32-bit decimal on Win32, 64-bit natively.
bool RecordAddress(const zevrin::JsonDocument& record, const char* member, void** out) {
  std::string text = record.TextAt(member);
  char* end = nullptr;
  // The sign matters on 32-bit: address 0xFFFF0000 is written as -65536, and the cast through
  // intptr_t restores the same bits.
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || !end || *end != '\0') return false;
  *out = reinterpret_cast<void*>(static_cast<std::intptr_t>(v));
  return true;
}

// An optional member may be 0, but it must still be present as a number; a required one must also
// be nonzero. A bad member leaves *entry unchanged.
template <class Fn>
void Take(const zevrin::JsonDocument& record, const char* member, bool required, Fn* entry, std::string* bad) {
  void* p = nullptr;
  if (!RecordAddress(record, member, &p) || (required && !p)) {
    *bad += std::string(bad->empty() ? "" : ", ") + member;
    return;
  }
  if (p) *entry = reinterpret_cast<Fn>(p);
}

}  // namespace

bool Plugin::TakeRecordAddresses(const std::string& gbk_record, std::string* error) {
  zevrin::JsonDocument record;
  if (!record.Load(gbk_record) || record.Root().IsNone()) {
    *error = "the registration record is not JSON";
    return false;
  }
  std::string bad;
  Take(record, "useproaddres", true, &app_start, &bad);
  Take(record, "banproaddres", true, &app_end, &bad);
  Take(record, "unitproaddres", true, &app_unload, &bad);
  Take(record, "setproaddres", true, &control_panel, &bad);
  Take(record, "groupmsaddres", true, &on_group, &bad);
  Take(record, "ChannelFunc", true, &on_guild_push, &bad);
  Take(record, "eventmsaddres", true, &on_event, &bad);
  Take(record, "friendmsaddres", false, &on_private, &bad);
  Take(record, "PmDealFunc", false, &on_plugin_message, &bad);
  Take(record, "getticketaddres", false, &get_ticket, &bad);
  Take(record, "getvefcodeaddres", false, &get_phone_vef_code, &bad);
  // On failure the good members have already been stored, so the entries can be a mix of both
  // sources.
  if (!bad.empty()) *error = "the registration record gives no entry address in: " + bad;
  return bad.empty();
}

bool Plugin::Bind(const Library& library, std::string* error) {
  std::string missing;
  // Export names are matched byte by byte, hence the GBK bytes for the lookup and a UTF-8 form for
  // the message.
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
