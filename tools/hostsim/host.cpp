// The host operations as hostsim answers them. Each one records its arguments (texts GBK -> UTF-8)
// and returns a text that stays valid until the same operation returns again on the thread.
#include "host.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "formats/codec.h"
#include "host_layout.h"
#include "platform.h"

namespace hostsim {
namespace {

using zevrin::GbkToUtf8;
using zevrin::Utf8ToGbk;

// Answers the operations a plug-in calls by address and records every call as one JSON line.
// InstallWorld has to come first, since the operations take their answers from that world and
// write to that recorder; BuildApiTable then hands out names and addresses as JSON. A call builds
// its line through Op, writes it and returns its text through Hand, while GroupList gives out heap
// blocks instead. Text inside is UTF-8, and what crosses to the plug-in is GBK, so conversions sit
// at that border.
const World* g_world = nullptr;
// May be null: recording and echoing are then skipped and the operations still answer.
Recorder* g_recorder = nullptr;
// Incremented before use, so the first message gets 1001. It is atomic so that sends on several
// threads never share a number.
std::atomic<std::int64_t> g_message_number{1000};

std::string JsonString(std::string_view utf8) {
  // The shared escaper works on GBK; the UTF-8 record line is escaped byte-wise here instead
  // (UTF-8 multi-byte units are never ASCII), so no character is lost to GBK.
  std::string out = "\"";
  // The byte must be unsigned: as a signed char, anything from 0x80 up would be negative, pass the
  // test for control characters below and be escaped byte by byte.
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

// False for a null key or when no world is installed. The result is only recorded; an operation
// called with a wrong key answers all the same.
bool KeyOk(const char* key) { return key && g_world && g_world->plugin_key == key; }

RecordLine Op(const char* name_utf8, const char* key) {
  RecordLine line;
  line.Utf8("op", name_utf8);
  line.Bool("key_ok", KeyOk(key));
  return line;
}

void Write(const RecordLine& line) {
  if (g_recorder) g_recorder->Write(line);
}

// Texts handed back to the plug-in: one per operation and thread, valid until that operation returns
// again on the thread. The thread-local part is a plain pointer: MinGW's emulated TLS frees a thread's
// storage before the destructors of its thread_local objects run, so a thread-local string would be
// destroyed from freed memory at thread exit. The blocks are owned here until the process ends.
enum Slot { kLogSlot, kFriendSlot, kGroupSlot, kPictureSlot, kNicknameSlot, kAccountsSlot, kDirectorySlot,
            kVersionSlot, kVideoSlot, kSlotCount };

struct ThreadTexts {
  std::string text[kSlotCount];
};

// The mutex guards only the list. A block's texts are used by the one thread it was made for and
// need no lock.
struct TextBlocks {
  std::mutex mutex;
  std::vector<std::unique_ptr<ThreadTexts>> blocks;
};

TextBlocks& Blocks() {
  static TextBlocks blocks;
  return blocks;
}

thread_local ThreadTexts* t_texts = nullptr;

// Stores the text in the calling thread's slot and returns a pointer into it. The next call for
// the same slot on this thread replaces the string, which ends the life of the earlier pointer;
// other slots and threads are not touched.
const char* Hand(Slot slot, std::string gbk) {
  if (!t_texts) {
    auto block = std::make_unique<ThreadTexts>();
    TextBlocks& all = Blocks();
    std::lock_guard<std::mutex> lock(all.mutex);
    // The raw pointer stays good after the move and when the vector grows, because only the
    // unique_ptr moves, not the block it owns.
    t_texts = block.get();
    all.blocks.push_back(std::move(block));
  }
  std::string& text = t_texts->text[slot];
  text = std::move(gbk);
  return text.c_str();
}

std::string Hex(const unsigned char* bytes, std::int32_t size) {
  // FNV-1a of the bytes: enough to tell in a record which picture arrived.
  std::uint32_t h = 2166136261u;
  // Null bytes or a size of zero skip the loop and give the starting value, 811c9dc5. The
  // multiplication is meant to wrap at 32 bits.
  for (std::int32_t i = 0; bytes && i < size; ++i) h = (h ^ bytes[i]) * 16777619u;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", h);
  return buf;
}

const char* HOSTSIM_CALL OutputLog(const char* key, const char* text, std::int32_t color, std::int32_t background) {
  // A null text is recorded as null, while the echo below shows it as empty.
  Write(Op(u8"输出日志", key).Gbk("text", text).Number("color", color).Number("background", background));
  if (g_recorder && g_recorder->EchoReplies()) g_recorder->Chat(u8"  [日志] " + GbkToUtf8(text ? text : ""));
  return Hand(kLogSlot, "");
}

const char* HOSTSIM_CALL SendFriendMessage(const char* key, std::int64_t account, std::int64_t friend_qq,
                                           const char* text, std::int64_t* out_message, std::int32_t* out_flag) {
  std::int64_t number = ++g_message_number;
  Write(Op(u8"发送好友消息", key).Number("account", account).Number("friend", friend_qq).Gbk("text", text)
            .Number("message", number));
  if (g_recorder && g_recorder->EchoReplies())
    g_recorder->Chat(u8"  [私聊→" + std::to_string(friend_qq) + u8"] 机器人 " + std::to_string(account) + u8"：" +
                     GbkToUtf8(text ? text : ""));
  // Both out pointers are optional. Copying with memcpy writes the value without requiring the
  // caller's address to be aligned for it.
  if (out_message) std::memcpy(out_message, &number, sizeof number);
  if (out_flag) {
    std::int32_t one = 1;
    std::memcpy(out_flag, &one, sizeof one);
  }
  return Hand(kFriendSlot, "");
}

const char* HOSTSIM_CALL SendGroupMessage(const char* key, std::int64_t account, std::int64_t group, const char* text,
                                          std::int32_t flag) {
  Write(Op(u8"发送群消息", key).Number("account", account).Number("group", group).Gbk("text", text)
            .Number("flag", flag));
  if (g_recorder && g_recorder->EchoReplies())
    g_recorder->Chat(u8"  [群 " + std::to_string(group) + u8"] 机器人 " + std::to_string(account) + u8"：" +
                     GbkToUtf8(text ? text : ""));
  return Hand(kGroupSlot, "");
}

const char* HOSTSIM_CALL UploadGroupPicture(const char* key, std::int64_t account, std::int64_t group,
                                            std::int32_t flag, const unsigned char* bytes, std::int32_t size) {
  // The picture itself is not recorded, only its size and hash, which keeps the line short and
  // still tells pictures apart.
  Write(Op(u8"上传群图片", key).Number("account", account).Number("group", group).Number("flag", flag)
            .Number("size", size).Utf8("fnv", Hex(bytes, size)));
  return Hand(kPictureSlot, Utf8ToGbk(g_world->picture_code));
}

const char* HOSTSIM_CALL NicknameFromCache(const char* key, const char* qq) {
  Write(Op(u8"取昵称_从缓存", key).Gbk("qq", qq));
  std::string name;
  // A null number is looked up as the empty text. A number without an entry gives an empty
  // nickname, not null.
  auto it = g_world->nicknames.find(qq ? qq : "");
  if (it != g_world->nicknames.end()) name = Utf8ToGbk(it->second);
  return Hand(kNicknameSlot, name);
}

// Builds an object keyed by account number, such as {"QQlist":{"10001":{"昵称":"A"}}}; without
// accounts the inner object is empty.
const char* HOSTSIM_CALL FrameworkAccounts(const char* key) {
  Write(Op(u8"取框架QQ", key));
  std::string json = "{\"QQlist\":{";
  bool first = true;
  for (const Account& a : g_world->accounts) {
    if (!first) json += ",";
    first = false;
    json += "\"" + std::to_string(a.qq) + u8"\":{\"昵称\":" + JsonString(a.nickname) + "}";
  }
  json += "}}";
  // Converted only once the JSON is complete. The second byte of a GBK character can equal a
  // backslash, so byte-wise escaping has to happen while the text is still UTF-8.
  return Hand(kAccountsSlot, Utf8ToGbk(json));
}

// Copies the text with its terminator into a heap block that passes to the receiver. Gives null
// when the allocation fails.
char* HeapText(const std::string& gbk) {
  char* p = static_cast<char*>(HeapAllocate(gbk.size() + 1));
  if (p) std::memcpy(p, gbk.c_str(), gbk.size() + 1);
  return p;
}

// Replaces the caller's list with a new one of the account's groups and returns their number. The
// list block, each entry and both texts of an entry are separate heap allocations that the plug-in
// holds afterwards, so they do not follow the lifetime rule of Hand.
std::int32_t HOSTSIM_CALL GroupList(const char* key, std::int64_t account, void** list) {
  std::vector<const Group*> mine;
  for (const Group& g : g_world->groups)
    if (g.account == account) mine.push_back(&g);
  Write(Op(u8"取群列表", key).Number("account", account).Number("count", static_cast<std::int64_t>(mine.size())));
  // Checked after recording, so a call without a list pointer still leaves its line.
  if (!list) return 0;
  // The caller's empty list is replaced; the host releases the one it was given.
  HeapRelease(*list);
  // Two 32-bit numbers come first, then one pointer per group. With 4-byte pointers and three
  // groups that is 8 + 12 = 20 bytes; the second number is the group count.
  std::size_t bytes = 8 + mine.size() * sizeof(void*);
  auto* block = static_cast<std::int32_t*>(HeapAllocate(bytes));
  block[0] = 1;
  block[1] = static_cast<std::int32_t>(mine.size());
  auto** items = reinterpret_cast<GroupEntry**>(reinterpret_cast<unsigned char*>(block) + 8);
  for (std::size_t i = 0; i < mine.size(); ++i) {
    auto* e = static_cast<GroupEntry*>(HeapAllocate(sizeof(GroupEntry)));
    e->group = mine[i]->group;
    e->name = HeapText(Utf8ToGbk(mine[i]->name));
    // An empty text of its own rather than null, so the entry has two allocated texts.
    e->second = HeapText("");
    items[i] = e;
  }
  *list = block;
  return static_cast<std::int32_t>(mine.size());
}

const char* HOSTSIM_CALL PluginDataDirectory(const char* key) {
  Write(Op(u8"取插件数据目录", key));
  return Hand(kDirectorySlot, Utf8ToGbk(DataDirectoryUtf8()));
}

const char* HOSTSIM_CALL FrameworkVersion(const char* key) {
  Write(Op(u8"取框架版本", key));
  return Hand(kVersionSlot, Utf8ToGbk(g_world->version));
}

const char* HOSTSIM_CALL UploadShortVideo(const char* key, std::int64_t account, std::int64_t group, const char* video,
                                          const unsigned char* bytes, std::int32_t size) {
  // The bytes are the cover's, hence the field names; the video is recorded only as the text that
  // was passed.
  Write(Op(u8"上传小视频", key).Number("account", account).Number("group", group).Gbk("video", video)
            .Number("cover_size", size).Utf8("cover_fnv", Hex(bytes, size)));
  return Hand(kVideoSlot, Utf8ToGbk(g_world->video_code));
}

struct Operation {
  const char* name;  // UTF-8
  const void* address;
};

// The template accepts each operation's own signature, so that all of them fit into one table of
// plain addresses.
template <class F>
const void* Address(F* f) {
  return reinterpret_cast<const void*>(f);
}

// The names are the keys of the API table and are also matched against the world's omitted set.
// They equal the "op" names in the records, so a rename has to be made in both places.
std::vector<Operation> Operations() {
  return {
      {u8"输出日志", Address(&OutputLog)},
      {u8"发送好友消息", Address(&SendFriendMessage)},
      {u8"发送群消息", Address(&SendGroupMessage)},
      {u8"上传群图片", Address(&UploadGroupPicture)},
      {u8"取昵称_从缓存", Address(&NicknameFromCache)},
      {u8"取框架QQ", Address(&FrameworkAccounts)},
      {u8"取群列表", Address(&GroupList)},
      {u8"取插件数据目录", Address(&PluginDataDirectory)},
      {u8"取框架版本", Address(&FrameworkVersion)},
      {u8"上传小视频", Address(&UploadShortVideo)},
  };
}

}  // namespace

void RecordLine::Name(const char* name) {
  // A body of one character has no field yet, so the comma goes only in front of the second and
  // later ones.
  if (body_.size() > 1) body_ += ",";
  body_ += JsonString(name);
  body_ += ":";
}

RecordLine& RecordLine::Number(const char* name, std::int64_t value) {
  Name(name);
  body_ += std::to_string(value);
  return *this;
}

RecordLine& RecordLine::Utf8(const char* name, std::string_view utf8) {
  Name(name);
  body_ += JsonString(utf8);
  return *this;
}

// Null becomes the bare word null and an empty text becomes "", so the record keeps the two cases
// apart.
RecordLine& RecordLine::Gbk(const char* name, const char* gbk_or_null) {
  Name(name);
  body_ += gbk_or_null ? JsonString(GbkToUtf8(gbk_or_null)) : std::string("null");
  return *this;
}

RecordLine& RecordLine::Bool(const char* name, bool value) {
  Name(name);
  body_ += value ? "true" : "false";
  return *this;
}

std::int64_t Recorder::ElapsedMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - made_).count();
}

void Recorder::Write(const RecordLine& line) {
  RecordLine timed = line;
  if (times_) timed.Number("ms", ElapsedMs());
  std::string text = timed.Text() + "\n";
  std::lock_guard<std::mutex> lock(mutex_);
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

void Recorder::Chat(const std::string& utf8) {
  // Multi-line replies (CR LF inside) are indented under their first line.
  std::string text;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // Drops a CR only when an LF follows, so "a\r\nb" becomes "a", a line break, six spaces and
    // "b". A lone CR is kept.
    if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') continue;
    text.push_back(utf8[i]);
    if (utf8[i] == '\n') text.append("      ");
  }
  text.push_back('\n');
  // The same mutex as in Write, so chat and record lines stay whole even if both go to standard
  // output.
  std::lock_guard<std::mutex> lock(mutex_);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Keeps only the addresses, so the world and the recorder must outlive every later call. The
// pointers are set without a lock, so this belongs before any thread calls an operation.
void InstallWorld(const World& world, Recorder* recorder) {
  g_world = &world;
  g_recorder = recorder;
}

// Takes the world's directory, or "hostsim-data" under the current one when none is set. The
// result ends in a separator, so a file name can be appended directly.
std::string DataDirectoryUtf8() {
  std::string dir = g_world && !g_world->data_directory.empty()
                        ? g_world->data_directory
                        : CurrentDirectory() + PathSeparator() + "hostsim-data";
  // back() is valid here: the first choice was checked for being empty and the second ends in a
  // fixed name.
  if (dir.back() != '/' && dir.back() != '\\') dir += PathSeparator();
  return dir;
}

// Gives one JSON object of names and decimal addresses, converted to GBK as a whole at the end.
// The names hold nothing that JSON would need escaped.
std::string BuildApiTable() {
  std::string table = "{";
  for (const Operation& op : Operations()) {
    // An omitted operation is left out entirely rather than listed with address 0, so the plug-in
    // finds no such name.
    if (g_world && g_world->omitted.count(op.name)) continue;
    if (table.size() > 1) table += ",";
    // The type is signed, so in a 32-bit process an address in the upper half prints as a negative
    // number, and the reader has to accept that.
    table += "\"" + std::string(op.name) + "\":" + std::to_string(reinterpret_cast<std::intptr_t>(op.address));
  }
  table += "}";
  return Utf8ToGbk(table);
}

}  // namespace hostsim
