// The plug-in as hostsim sees it: the twelve exports, found by name in the loaded library, then, as the
// host does, every entry that the registration record announces taken from the record's addresses.
#pragma once

#include <cstdint>
#include <string>

#include "host_layout.h"
#include "platform.h"

namespace hostsim {

struct Plugin {
  using Initialize = const char*(HOSTSIM_CALL*)(const char*, const char*);
  using NoArg = std::int32_t(HOSTSIM_CALL*)();
  using RecordArg = std::int32_t(HOSTSIM_CALL*)(const void*);
  using TextOfRecord = const char*(HOSTSIM_CALL*)(const void*);
  using Request = const char*(HOSTSIM_CALL*)(std::int32_t, std::int32_t, const char*);

  Initialize initialize = nullptr;
  NoArg app_start = nullptr, app_end = nullptr, app_unload = nullptr, control_panel = nullptr;
  RecordArg on_group = nullptr, on_private = nullptr, on_event = nullptr, on_guild_push = nullptr;
  TextOfRecord on_plugin_message = nullptr;
  Request get_ticket = nullptr, get_phone_vef_code = nullptr;

  // Finds every export; false with the missing names in *error when one is absent.
  bool Bind(const Library& library, std::string* error);
  // The entries the host calls through the record (GBK JSON from 初始化): the seven members that must
  // hold an address replace the exports found by name, so a record that names the wrong function is
  // called as written. A member of 0 (private messages, plug-in messages, tickets) leaves the export
  // found by name. False when the record is not JSON or lacks an address it must hold.
  bool TakeRecordAddresses(const std::string& gbk_record, std::string* error);
};

}  // namespace hostsim
