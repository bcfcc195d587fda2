// The five event records as the host lays them out, and the copy each export takes before it does
// anything else. On 32-bit builds the layout is the host's to the byte; the native build keeps the
// field order with pointer-wide texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hostapi/host_call.h"

namespace zevrin {

// A byte block: dimension count (1), byte count n, then n bytes.
struct HostByteBlock {
  std::int32_t dimensions;
  std::int32_t count;
  // count bytes follow
};

// The 32-bit host packs 64-bit numbers on 4-byte boundaries (OtherQQ sits at offset 108).
HOST_RECORDS_BEGIN

struct GroupMessageEvent {
  std::int64_t Sender;
  std::int64_t Account;
  unsigned char opaque_16[8];
  std::int64_t Group;
  char* text_32;
  char* text_36;
  unsigned char opaque_40[28];
  std::int32_t MessageType;
  char* text_72;
  char* Content;
  char* text_80;
  unsigned char opaque_84[12];
  char* text_96;
  HostByteBlock* block_100;
  char* text_104;
  std::int64_t OtherQQ;
  unsigned char opaque_116[4];
};

struct PrivateMessageEvent {
  std::int64_t Sender;
  std::int64_t Account;
  // Where the host stores the numbers of a message the private pipeline sends.
  std::int32_t SendFlag;
  std::int64_t SendMessageNumber;
  unsigned char opaque_28[16];
  std::int64_t EchoMessageNumber;
  unsigned char opaque_52[16];
  char* Content;
  unsigned char opaque_72[4];
  std::int32_t MessageType;
  unsigned char opaque_80[12];
  HostByteBlock* block_92;
  std::int32_t number_96;
  std::int32_t number_100;
  char* text_104;
  char* text_108;
  HostByteBlock* block_112;
  char* text_116;
  std::int32_t number_120;
  std::int32_t number_124;
};

struct FrameworkEvent {
  unsigned char opaque_0[44];
  char* text_44;
  char* text_48;
  char* text_52;
  char* text_56;
  std::int32_t EventType;
  std::int32_t number_64;
};

struct GuildPushEvent {
  unsigned char opaque_0[32];
  char* text_32;
  std::int32_t number_36;
  std::int32_t number_40;
  char* text_44;
  std::int32_t number_48;
  std::int32_t number_52;
  char* text_56;
  char* text_60;
  unsigned char opaque_64[28];
  char* text_92;
  char* text_96;
  std::int32_t number_100;
  std::int32_t number_104;
  char* text_108;
  char* text_112;
  unsigned char opaque_116[32];
  char* text_148;
  char* text_152;
  char* text_156;
  char* text_160;
  std::int32_t number_164;
};

struct PluginMessageEvent {
  char* text_0;
  char* text_4;
  char* text_8;
  char* text_12;  // the text the export answers with
};

HOST_RECORDS_END

// The copies. A null record address gives an all-zero copy. Texts and byte blocks are duplicated
// (null stays null); everything else is copied as it is.
GroupMessageEvent CopyRecord(const GroupMessageEvent* host);
PrivateMessageEvent CopyRecord(const PrivateMessageEvent* host);
FrameworkEvent CopyRecord(const FrameworkEvent* host);
GuildPushEvent CopyRecord(const GuildPushEvent* host);
PluginMessageEvent CopyRecord(const PluginMessageEvent* host);

// Releases every duplicated text and byte block of a copy and zeroes the copy.
void ReleaseRecord(GroupMessageEvent& copy);
void ReleaseRecord(PrivateMessageEvent& copy);
void ReleaseRecord(FrameworkEvent& copy);
void ReleaseRecord(GuildPushEvent& copy);
void ReleaseRecord(PluginMessageEvent& copy);

// Duplicates owned by a copy (malloc'd); DuplicateText(nullptr) is nullptr.
char* DuplicateText(const char* text);
HostByteBlock* DuplicateBlock(const HostByteBlock* block);
// Replaces a text of a copy (e.g. Content after the spaces are removed), releasing the old one.
void ReplaceText(char*& field, std::string_view text);
// A text field as a view; null reads as the empty text.
inline std::string_view TextOf(const char* field) { return field ? std::string_view(field) : std::string_view(); }

// A copy that releases itself when the export returns.
template <class Record>
class RecordCopy {
 public:
  explicit RecordCopy(const Record* host) : copy_(CopyRecord(host)) {}
  ~RecordCopy() { ReleaseRecord(copy_); }
  RecordCopy(const RecordCopy&) = delete;
  RecordCopy& operator=(const RecordCopy&) = delete;
  Record& operator*() { return copy_; }
  Record* operator->() { return &copy_; }

 private:
  Record copy_;
};

}  // namespace zevrin
