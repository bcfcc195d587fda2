// The list block and group record that 取群列表 hands over, as the host lays them out; on 32-bit
// builds the offsets are the host's, the native build keeps the order with pointer-wide texts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zevrin {

// Dimension count (1), element count, then the address of each element record.
struct HostListHeader {
  std::int32_t dimensions;
  std::int32_t count;
};

struct HostGroupRecord {
  unsigned char opaque_0[8];
  std::int64_t group;
  unsigned char opaque_16[192];
  char* name;
  char* second_text;
};

static_assert(sizeof(void*) != 4 || offsetof(HostGroupRecord, group) == 8, "group number");
static_assert(sizeof(void*) != 4 || offsetof(HostGroupRecord, name) == 208, "group name");
static_assert(sizeof(void*) != 4 || offsetof(HostGroupRecord, second_text) == 212, "second text");

// The element addresses follow the header directly (offset 8 on both builds).
inline HostGroupRecord** ListElements(HostListHeader* list) {
  return reinterpret_cast<HostGroupRecord**>(reinterpret_cast<unsigned char*>(list) + sizeof(HostListHeader));
}

}  // namespace zevrin
