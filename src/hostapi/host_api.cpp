// Host operations: looked up by name on every call, called with the key first, text results
// copied at once.
#include "hostapi/host_api.h"

#include <mutex>

#include "formats/gbk_text.h"
#include "hostapi/host_group_record.h"
#include "hostapi/host_call.h"
#include "system/system.h"

namespace zevrin {
namespace {

using LogFn = const char*(HOSTAPI*)(const char*, const char*, std::int32_t, std::int32_t);
using SendFriendFn = const char*(HOSTAPI*)(const char*, std::int64_t, std::int64_t, const char*,
                                           std::int64_t*, std::int32_t*);
using SendGroupFn = const char*(HOSTAPI*)(const char*, std::int64_t, std::int64_t, const char*, std::int32_t);
using UploadPictureFn = const char*(HOSTAPI*)(const char*, std::int64_t, std::int64_t, std::int32_t,
                                              const unsigned char*, std::int32_t);
using TextArgFn = const char*(HOSTAPI*)(const char*, const char*);
using NoArgFn = const char*(HOSTAPI*)(const char*);
using GroupListFn = std::int32_t(HOSTAPI*)(const char*, std::int64_t, void**);
using UploadVideoFn = const char*(HOSTAPI*)(const char*, std::int64_t, std::int64_t, const char*,
                                            const unsigned char*, std::int32_t);

// The compiler cannot check an address taken from a text table, so Fn must match the host function
// in parameters, result and calling convention.
template <class Fn>
Fn As(std::intptr_t address) {
  return reinterpret_cast<Fn>(address);
}

// A null result and an empty text become the same empty string, so callers cannot tell them apart.
std::string Owned(const char* host_text) { return host_text ? std::string(host_text) : std::string(); }

// Blanks around a value are accepted; anything else that is not a decimal number reads as 0.
std::intptr_t ParseAddress(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  bool negative = false;
  if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  // The largest 64-bit number, 18446744073709551615, has 20 digits; longer text is refused even if
  // it only has extra leading zeros.
  if (v.empty() || v.size() > 20) return 0;
  std::uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return 0;
    std::uint64_t next = n * 10 + static_cast<std::uint64_t>(c - '0');
    // A wrapped product no longer divides back: for 18446744073709551616 next becomes 0, which
    // does not match n.
    if (next / 10 != n) return 0;  // overflow
    n = next;
  }
  // Negating the unsigned number gives the two's complement pattern. On a 32-bit build -2147483648
  // and 2147483648 both end as 0x80000000.
  if (negative) n = 0 - n;
  // A 32-bit host may write an address above 2 GiB unsigned or signed; both become the same pointer.
  return static_cast<std::intptr_t>(static_cast<std::uintptr_t>(n));
}

// Searches the table as text instead of parsing it: the value runs from the marker to the next
// comma, or to the closing brace. In {"a":12,"b":34} a ends at the comma and b at the brace. Zero
// means absent or unreadable.
std::intptr_t Resolve(std::string_view table, std::string_view name) {
  // The quotes and the colon are part of the search, so a name that is only the beginning or end
  // of a longer one does not match. A blank before the colon would prevent a match.
  std::string marker = "\"";
  marker.append(name.data(), name.size());
  marker += "\":";
  std::size_t at = gbk::Find(table, marker);
  if (at == std::string_view::npos) return 0;
  std::size_t start = at + marker.size();
  std::string_view value;
  std::size_t comma = gbk::Find(table, ",", start);
  if (comma != std::string_view::npos) value = table.substr(start, comma - start);
  // Reached for the last entry, which has no comma after it.
  if (value.empty()) {
    std::size_t brace = gbk::Find(table, "}", start);
    if (brace != std::string_view::npos) value = table.substr(start, brace - start);
  }
  return ParseAddress(value);
}

// Whether the last character is "]": the trail byte of a double-byte character may equal it.
bool EndsWithBracket(std::string_view code) {
  // Every hit is visited because only the search can tell a real bracket from a trail byte;
  // looking at the last byte alone could not.
  for (std::size_t at = gbk::Find(code, "]"); at != std::string_view::npos; at = gbk::Find(code, "]", at + 1)) {
    if (at + 1 == code.size()) return true;
  }
  return false;
}

// Puts the fields before the closing bracket: "[a=1]" with ",b=2" becomes "[a=1,b=2]". Other text,
// including an empty one, comes back unchanged.
std::string WithFields(std::string_view code, std::string_view fields) {
  if (!EndsWithBracket(code)) return std::string(code);
  std::string out(code.substr(0, code.size() - 1));
  out.append(fields.data(), fields.size());
  out += ']';
  return out;
}

// The bytes are not zero-terminated, so the length has to travel with this pointer.
const unsigned char* BytePointer(std::string_view bytes) {
  return reinterpret_cast<const unsigned char*>(bytes.data());
}

}  // namespace

void HostApi::Bind(std::string_view plugin_key, std::string_view api_table) {
  // The copies are made before the lock is taken and the old texts are destroyed after it is
  // released, so readers wait only for two swaps.
  std::string key(plugin_key), table(api_table);
  std::unique_lock<std::shared_mutex> lock(mutex_);
  plugin_key_.swap(key);
  api_table_.swap(table);
}

std::intptr_t HostApi::ResolveOperation(std::string_view name) const {
  // A shared lock lets many threads look up operations at once and keeps out only Bind.
  std::shared_lock<std::shared_mutex> lock(mutex_);
  return Resolve(api_table_, name);
}

// One lock covers both reads, so a key is never paired with an address from a different Bind.
// Callers test the address and not the key, since a bound key may itself be empty.
std::string HostApi::KeyAndAddress(std::string_view name, std::intptr_t* address) const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  *address = Resolve(api_table_, name);
  return *address ? plugin_key_ : std::string();
}

std::string HostApi::输出日志(std::string_view text, std::int32_t color, std::int32_t background) const {
  std::intptr_t a = 0;
  // The lock is already released when this returns, so none is held while the host runs, and a
  // host that calls back into this object does not block on it.
  std::string key = KeyAndAddress("输出日志", &a);
  if (!a) return {};
  // A string_view need not end in a zero byte, but the host expects a C string, hence the copy.
  std::string t(text);
  return Owned(As<LogFn>(a)(key.c_str(), t.c_str(), color, background));
}

std::string HostApi::发送好友消息(std::int64_t account, std::int64_t friend_qq, std::string_view text,
                                  std::int64_t* out_message, std::int32_t* out_flag) const {
  std::intptr_t a = 0;
  std::string key = KeyAndAddress("发送好友消息", &a);
  // On this path the caller's out variables keep whatever they held before.
  if (!a) return {};
  std::string t(text);
  // The host stores into the variables it is given; unwanted ones go to locals.
  std::int64_t message = 0;
  std::int32_t flag = 0;
  return Owned(As<SendFriendFn>(a)(key.c_str(), account, friend_qq, t.c_str(),
                                   out_message ? out_message : &message, out_flag ? out_flag : &flag));
}

std::string HostApi::发送群消息(std::int64_t account, std::int64_t group, std::string_view text,
                                std::int32_t flag) const {
  std::intptr_t a = 0;
  std::string key = KeyAndAddress("发送群消息", &a);
  if (!a) return {};
  std::string t(text);
  return Owned(As<SendGroupFn>(a)(key.c_str(), account, group, t.c_str(), flag));
}

std::string HostApi::上传群图片(std::int64_t account, std::int64_t group, bool flag,
                                std::string_view picture) const {
  std::intptr_t a = 0;
  std::string key = KeyAndAddress("上传群图片", &a);
  if (!a) return {};
  // The picture goes by address and length, so it may contain zero bytes. The length crosses as a
  // 32-bit number, so a picture must stay below 2 GiB.
  std::string code = Owned(As<UploadPictureFn>(a)(key.c_str(), account, group, flag ? 1 : 0,
                                                  BytePointer(picture), static_cast<std::int32_t>(picture.size())));
  // Applied to whatever the host returned; a text that does not end in a bracket passes through as
  // it is.
  return CompletePictureCode(code);
}

std::string HostApi::取昵称_从缓存(std::string_view qq) const {
  std::intptr_t a = 0;
  std::string key = KeyAndAddress("取昵称_从缓存", &a);
  if (!a) return {};
  std::string q(qq);
  return Owned(As<TextArgFn>(a)(key.c_str(), q.c_str()));
}

std::string HostApi::取框架QQ() const {
  std::intptr_t a = 0;
  std::string key = KeyAndAddress("取框架QQ", &a);
  if (!a) return {};
  return Owned(As<NoArgFn>(a)(key.c_str()));
}

std::int32_t HostApi::取群列表(std::int64_t account, std::vector<HostGroup>* groups) const {
  std::intptr_t a = 0;
  std::string key = KeyAndAddress("取群列表", &a);
  if (!a) return 0;
  // An empty list for the host to replace; whatever comes back is released from the process heap.
  auto* empty = static_cast<HostListHeader*>(sys::AllocProcessHeap(sizeof(HostListHeader)));
  if (!empty) return 0;
  // The header has to be a valid list of one dimension with no elements, because the host may read
  // it before replacing it.
  empty->dimensions = 1;
  empty->count = 0;
  // Passed by address, so after the call list may be this block, another one or null.
  void* list = empty;
  std::int32_t result = As<GroupListFn>(a)(key.c_str(), account, &list);
  auto* header = static_cast<HostListHeader*>(list);
  if (header) {
    HostGroupRecord** items = ListElements(header);
    // A negative count is treated as an empty list.
    std::int32_t count = header->count > 0 ? header->count : 0;
    for (std::int32_t i = 0; i < count; ++i) {
      HostGroupRecord* r = items[i];
      if (!r) continue;
      // A zero result still has its records freed below but not reported. Groups are appended, so
      // earlier entries of the vector stay. The name is copied here because the next line frees
      // it.
      if (result != 0 && groups) groups->push_back(HostGroup{r->group, Owned(r->name)});
      sys::FreeProcessHeap(r->name);
      sys::FreeProcessHeap(r->second_text);
      // The record goes after its texts, since their addresses are read from it.
      sys::FreeProcessHeap(r);
    }
    // Last of all, because the element addresses lie in the same block behind the header.
    sys::FreeProcessHeap(header);
  }
  return result;
}

std::string HostApi::取插件数据目录() const {
  std::intptr_t a = 0;
  std::string key = KeyAndAddress("取插件数据目录", &a);
  if (!a) return {};
  return Owned(As<NoArgFn>(a)(key.c_str()));
}

std::string HostApi::取框架版本() const {
  std::intptr_t a = 0;
  std::string key = KeyAndAddress("取框架版本", &a);
  if (!a) return {};
  return Owned(As<NoArgFn>(a)(key.c_str()));
}

std::string HostApi::上传小视频(std::int64_t account, std::int64_t group, std::string_view video,
                                std::string_view cover) const {
  std::intptr_t a = 0;
  std::string key = KeyAndAddress("上传小视频", &a);
  if (!a) return {};
  std::string v(video);
  // The video argument crosses as a zero-terminated text and the cover as address and length, so
  // only the cover may contain zero bytes.
  std::string code = Owned(As<UploadVideoFn>(a)(key.c_str(), account, group, v.c_str(), BytePointer(cover),
                                                static_cast<std::int32_t>(cover.size())));
  return CompleteVideoCode(code);
}

// Does not look for fields already present, so completing a code twice adds them twice.
std::string CompletePictureCode(std::string_view code) {
  return WithFields(code, ",wide=0,high=0,cartoon=false,str=");
}

std::string CompleteVideoCode(std::string_view code) { return WithFields(code, ",wide=0,high=0,time=0"); }

HostApi& Host() {
  // Created on the first call, which C++ makes thread-safe for a local static. All callers
  // therefore share the key and table of the latest Bind.
  static HostApi instance;
  return instance;
}

}  // namespace zevrin
