// The host's side of the boundary as hostsim plays it: the calling convention, the five event
// records and the group list, laid out from the host's own description (not from the plug-in).
#pragma once

#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define HOSTSIM_CALL __stdcall
#define HOSTSIM_PACK_BEGIN _Pragma("pack(push, 4)")
#define HOSTSIM_PACK_END _Pragma("pack(pop)")
#else
#define HOSTSIM_CALL
#define HOSTSIM_PACK_BEGIN
#define HOSTSIM_PACK_END
#endif

namespace hostsim {

using Text = const char*;
struct Block;  // 32-bit dimension count, 32-bit byte count, the bytes

HOSTSIM_PACK_BEGIN
struct GroupRecord {
  std::int64_t sender, account;
  unsigned char r16[8];
  std::int64_t group;
  Text t32, t36;
  unsigned char r40[28];
  std::int32_t type;
  Text t72, content, t80;
  unsigned char r84[12];
  Text t96;
  const Block* b100;
  Text t104;
  std::int64_t other;
  unsigned char r116[4];
};
struct PrivateRecord {
  std::int64_t sender, account;
  std::int32_t out_flag;
  std::int64_t out_message;
  unsigned char r28[16];
  std::int64_t out_echo;
  unsigned char r52[16];
  Text content;
  unsigned char r72[4];
  std::int32_t type;
  unsigned char r80[12];
  const Block* b92;
  std::int32_t n96, n100;
  Text t104, t108;
  const Block* b112;
  Text t116;
  std::int32_t n120, n124;
};
struct EventRecord {
  unsigned char r0[44];
  Text t44, t48, t52, t56;
  std::int32_t type, n64;
};
struct GuildRecord {
  unsigned char r0[32];
  Text t32;
  std::int32_t n36, n40;
  Text t44;
  std::int32_t n48, n52;
  Text t56, t60;
  unsigned char r64[28];
  Text t92, t96;
  std::int32_t n100, n104;
  Text t108, t112;
  unsigned char r116[32];
  Text t148, t152, t156, t160;
  std::int32_t n164;
};
struct PluginRecord {
  Text t0, t4, t8, t12;
};
HOSTSIM_PACK_END

static_assert(sizeof(void*) != 4 || sizeof(GroupRecord) == 120, "group record");
static_assert(sizeof(void*) != 4 || sizeof(PrivateRecord) == 128, "private record");
static_assert(sizeof(void*) != 4 || sizeof(EventRecord) == 68, "event record");
static_assert(sizeof(void*) != 4 || sizeof(GuildRecord) == 168, "guild record");
static_assert(sizeof(void*) != 4 || sizeof(PluginRecord) == 16, "plugin record");

// One element of the list that 取群列表 hands over.
struct GroupEntry {
  unsigned char r0[8];
  std::int64_t group;
  unsigned char r16[192];
  char* name;
  char* second;
};
static_assert(sizeof(void*) != 4 || sizeof(GroupEntry) == 216, "group entry");

}  // namespace hostsim
