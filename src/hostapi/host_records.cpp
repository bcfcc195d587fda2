// Copies and releases of the host's event records, with the layout checks of the 32-bit build.
#include "hostapi/host_records.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace zevrin {

// The host's layout is a wire format: on 32-bit builds every offset and size is fixed.
#define ZEVRIN_AT(type, field, offset) \
  static_assert(sizeof(void*) != 4 || offsetof(type, field) == (offset), #type "." #field)
// On 64-bit builds the first test is already true, so nothing is checked there. The size is
// checked as well as the offsets because padding after the last field would not show in any
// offset.
#define ZEVRIN_SIZE(type, size) static_assert(sizeof(void*) != 4 || sizeof(type) == (size), #type " size")

// A block's bytes follow this header directly, which is why DuplicateBlock adds the count to its
// size.
ZEVRIN_SIZE(HostByteBlock, 8);
ZEVRIN_AT(GroupMessageEvent, Sender, 0);
ZEVRIN_AT(GroupMessageEvent, Account, 8);
ZEVRIN_AT(GroupMessageEvent, opaque_16, 16);
ZEVRIN_AT(GroupMessageEvent, Group, 24);
ZEVRIN_AT(GroupMessageEvent, text_32, 32);
ZEVRIN_AT(GroupMessageEvent, text_36, 36);
ZEVRIN_AT(GroupMessageEvent, opaque_40, 40);
ZEVRIN_AT(GroupMessageEvent, MessageType, 68);
ZEVRIN_AT(GroupMessageEvent, text_72, 72);
ZEVRIN_AT(GroupMessageEvent, Content, 76);
ZEVRIN_AT(GroupMessageEvent, text_80, 80);
ZEVRIN_AT(GroupMessageEvent, opaque_84, 84);
ZEVRIN_AT(GroupMessageEvent, text_96, 96);
ZEVRIN_AT(GroupMessageEvent, block_100, 100);
ZEVRIN_AT(GroupMessageEvent, text_104, 104);
// The field takes the eight bytes from 108 to 116. Since 108 is not a multiple of 8, a 64-bit
// number fits there only with 4-byte packing; natural alignment would move it to 112.
ZEVRIN_AT(GroupMessageEvent, OtherQQ, 108);
ZEVRIN_AT(GroupMessageEvent, opaque_116, 116);
ZEVRIN_SIZE(GroupMessageEvent, 120);

ZEVRIN_AT(PrivateMessageEvent, Sender, 0);
ZEVRIN_AT(PrivateMessageEvent, Account, 8);
ZEVRIN_AT(PrivateMessageEvent, SendFlag, 16);
ZEVRIN_AT(PrivateMessageEvent, SendMessageNumber, 20);
ZEVRIN_AT(PrivateMessageEvent, opaque_28, 28);
ZEVRIN_AT(PrivateMessageEvent, EchoMessageNumber, 44);
ZEVRIN_AT(PrivateMessageEvent, opaque_52, 52);
ZEVRIN_AT(PrivateMessageEvent, Content, 68);
ZEVRIN_AT(PrivateMessageEvent, opaque_72, 72);
ZEVRIN_AT(PrivateMessageEvent, MessageType, 76);
ZEVRIN_AT(PrivateMessageEvent, opaque_80, 80);
ZEVRIN_AT(PrivateMessageEvent, block_92, 92);
ZEVRIN_AT(PrivateMessageEvent, number_96, 96);
ZEVRIN_AT(PrivateMessageEvent, number_100, 100);
ZEVRIN_AT(PrivateMessageEvent, text_104, 104);
ZEVRIN_AT(PrivateMessageEvent, text_108, 108);
ZEVRIN_AT(PrivateMessageEvent, block_112, 112);
ZEVRIN_AT(PrivateMessageEvent, text_116, 116);
ZEVRIN_AT(PrivateMessageEvent, number_120, 120);
ZEVRIN_AT(PrivateMessageEvent, number_124, 124);
ZEVRIN_SIZE(PrivateMessageEvent, 128);

// The fields before offset 44 are not checked one by one; this line only fixes how many bytes they
// take together.
ZEVRIN_AT(FrameworkEvent, text_44, 44);
ZEVRIN_AT(FrameworkEvent, text_48, 48);
ZEVRIN_AT(FrameworkEvent, text_52, 52);
ZEVRIN_AT(FrameworkEvent, text_56, 56);
ZEVRIN_AT(FrameworkEvent, EventType, 60);
ZEVRIN_AT(FrameworkEvent, number_64, 64);
ZEVRIN_SIZE(FrameworkEvent, 68);

// Here too the first 32 bytes are checked as a whole, not field by field.
ZEVRIN_AT(GuildPushEvent, text_32, 32);
ZEVRIN_AT(GuildPushEvent, number_36, 36);
ZEVRIN_AT(GuildPushEvent, number_40, 40);
ZEVRIN_AT(GuildPushEvent, text_44, 44);
ZEVRIN_AT(GuildPushEvent, number_48, 48);
ZEVRIN_AT(GuildPushEvent, number_52, 52);
ZEVRIN_AT(GuildPushEvent, text_56, 56);
ZEVRIN_AT(GuildPushEvent, text_60, 60);
ZEVRIN_AT(GuildPushEvent, opaque_64, 64);
ZEVRIN_AT(GuildPushEvent, text_92, 92);
ZEVRIN_AT(GuildPushEvent, text_96, 96);
ZEVRIN_AT(GuildPushEvent, number_100, 100);
ZEVRIN_AT(GuildPushEvent, number_104, 104);
ZEVRIN_AT(GuildPushEvent, text_108, 108);
ZEVRIN_AT(GuildPushEvent, text_112, 112);
ZEVRIN_AT(GuildPushEvent, opaque_116, 116);
ZEVRIN_AT(GuildPushEvent, text_148, 148);
ZEVRIN_AT(GuildPushEvent, text_152, 152);
ZEVRIN_AT(GuildPushEvent, text_156, 156);
ZEVRIN_AT(GuildPushEvent, text_160, 160);
ZEVRIN_AT(GuildPushEvent, number_164, 164);
ZEVRIN_SIZE(GuildPushEvent, 168);

ZEVRIN_AT(PluginMessageEvent, text_0, 0);
ZEVRIN_AT(PluginMessageEvent, text_4, 4);
ZEVRIN_AT(PluginMessageEvent, text_8, 8);
ZEVRIN_AT(PluginMessageEvent, text_12, 12);
ZEVRIN_SIZE(PluginMessageEvent, 16);

#undef ZEVRIN_AT
#undef ZEVRIN_SIZE

namespace {

void* Allocate(std::size_t bytes) {
  // malloc may return null for zero bytes, so one byte is requested instead and null can only mean
  // that memory ran out.
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (!p) throw std::bad_alloc();
  return p;
}

// Starts from a byte copy (opaque runs and numbers as they are), so only texts and blocks need work.
template <class Record>
Record StartCopy(const Record* host) {
  Record copy;
  if (host) {
    // After this the text and block fields still point at the host's data. They must be duplicated
    // or set to null before the record may be released.
    std::memcpy(&copy, host, sizeof copy);
  } else {
    // A null host record gives an all-zero copy, whose null texts and blocks then pass through
    // Duplicate unchanged.
    std::memset(&copy, 0, sizeof copy);
  }
  return copy;
}

// The old pointer is overwritten without being freed, because it belongs to the host.
void Duplicate(char*& field) { field = DuplicateText(field); }
void Duplicate(HostByteBlock*& field) { field = DuplicateBlock(field); }

void Free(char*& field) {
  std::free(field);
  // Clearing the pointer makes a second Free harmless, as std::free accepts null.
  field = nullptr;
}
void Free(HostByteBlock*& field) {
  std::free(field);
  field = nullptr;
}

// Every text and block field of a record kind, in field order.
template <class F>
void ForEachOwned(GroupMessageEvent& r, F f) {
  // Copying and releasing both go by this list. A pointer field left out of it would keep the
  // host's address in the copy, and an unowned field put into it would be freed.
  f(r.text_32); f(r.text_36); f(r.text_72); f(r.Content); f(r.text_80);
  f(r.text_96); f(r.block_100); f(r.text_104);
}
template <class F>
void ForEachOwned(PrivateMessageEvent& r, F f) {
  f(r.Content); f(r.block_92); f(r.text_104); f(r.text_108); f(r.block_112); f(r.text_116);
}
template <class F>
void ForEachOwned(FrameworkEvent& r, F f) {
  f(r.text_44); f(r.text_48); f(r.text_52); f(r.text_56);
}
template <class F>
void ForEachOwned(GuildPushEvent& r, F f) {
  f(r.text_32); f(r.text_44); f(r.text_56); f(r.text_60); f(r.text_92); f(r.text_96);
  f(r.text_108); f(r.text_112); f(r.text_148); f(r.text_152); f(r.text_156); f(r.text_160);
}
template <class F>
void ForEachOwned(PluginMessageEvent& r, F f) {
  f(r.text_0); f(r.text_4); f(r.text_8); f(r.text_12);
}

// Gives the record its own texts and blocks, or throws without leaking those already made. The
// cleanup relies on ForEachOwned visiting the fields in the same order both times.
template <class Record>
Record Copy(const Record* host) {
  Record copy = StartCopy(host);
  std::size_t done = 0;
  try {
    ForEachOwned(copy, [&](auto& field) {
      Duplicate(field);
      // Counted only after Duplicate returned, so the field whose allocation failed is not
      // included and still holds the host's pointer.
      ++done;
    });
  } catch (...) {
    // Free what was duplicated; the fields not reached still point at the host's data.
    std::size_t i = 0;
    ForEachOwned(copy, [&](auto& field) {
      // If the third allocation fails, done is 2: the first two fields are freed and the others
      // are just set to null, since the host owns what they point at.
      if (i++ < done) {
        Free(field);
      } else {
        field = nullptr;
      }
    });
    throw;
  }
  return copy;
}

template <class Record>
void Release(Record& copy) {
  ForEachOwned(copy, [](auto& field) { Free(field); });
  // Numbers are cleared too, so a released record looks like a copy of a null one and can be
  // released again.
  std::memset(&copy, 0, sizeof copy);
}

}  // namespace

char* DuplicateText(const char* text) {
  // Null stays null and is not turned into an empty text, so the copy keeps that difference.
  if (!text) return nullptr;
  // The count includes the terminating zero, which memcpy then brings along.
  std::size_t n = std::strlen(text) + 1;
  char* p = static_cast<char*>(Allocate(n));
  std::memcpy(p, text, n);
  return p;
}

HostByteBlock* DuplicateBlock(const HostByteBlock* block) {
  if (!block) return nullptr;
  // A negative count copies the header alone, with the count left as it was. On the 32-bit build a
  // count of 5 takes 8 + 5 = 13 bytes.
  std::size_t n = block->count > 0 ? static_cast<std::size_t>(block->count) : 0;
  auto* p = static_cast<HostByteBlock*>(Allocate(sizeof(HostByteBlock) + n));
  std::memcpy(p, block, sizeof(HostByteBlock) + n);
  return p;
}

// The field must be null or hold memory from this file's allocator, so this is meant for copied
// records and not for the host's own.
void ReplaceText(char*& field, std::string_view text) {
  char* p = static_cast<char*>(Allocate(text.size() + 1));
  // An empty view may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!text.empty()) std::memcpy(p, text.data(), text.size());
  p[text.size()] = '\0';
  // Freed only now, so a failed allocation leaves the field intact and text may be a view into the
  // old value.
  std::free(field);
  field = p;
}

// The caller owns the result and has to pass it to ReleaseRecord. Assigning the record to another
// variable copies just the pointers, so only one of the two may be released.
GroupMessageEvent CopyRecord(const GroupMessageEvent* host) { return Copy(host); }
PrivateMessageEvent CopyRecord(const PrivateMessageEvent* host) { return Copy(host); }
FrameworkEvent CopyRecord(const FrameworkEvent* host) { return Copy(host); }
GuildPushEvent CopyRecord(const GuildPushEvent* host) { return Copy(host); }
PluginMessageEvent CopyRecord(const PluginMessageEvent* host) { return Copy(host); }

// Takes records made by CopyRecord. The host's own record must not come here, because its texts
// would go to std::free.
void ReleaseRecord(GroupMessageEvent& copy) { Release(copy); }
void ReleaseRecord(PrivateMessageEvent& copy) { Release(copy); }
void ReleaseRecord(FrameworkEvent& copy) { Release(copy); }
void ReleaseRecord(GuildPushEvent& copy) { Release(copy); }
void ReleaseRecord(PluginMessageEvent& copy) { Release(copy); }

}  // namespace zevrin
