// An in-process host for pipeline tests and benchmarks: an operation table of our own functions,
// bound through Host().Bind, that records every call.
#pragma once

#include <cstdint>
#include <map>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "hostapi/host_api.h"
#include "hostapi/host_call.h"
#include "system/system.h"


namespace zevrin::testing {

// Stands in for the host during tests: static functions go into an operation table, and sends,
// uploads and log lines that arrive through it become HostCall records. The table holds bare
// function pointers with no object behind them, so the functions reach their state through the one
// shared instance. Install must run before the pipeline calls the host; Reset then starts each
// case with no calls while the binding stays. Recorded operations pass through one stamping and
// counting step under the mutex, and tests read the result back as a copy.
struct HostCall {
  std::string op;
  std::int64_t account = 0;
  std::int64_t target = 0;  // group or friend
  std::string text;         // message, log text or video text
  std::string bytes;        // uploaded picture or cover
  std::int32_t a = 0;       // flag, or the log's text colour
  std::int32_t b = 0;       // the log's background colour
  std::int64_t at_ms = 0;   // when it was called, by the stamp clock
};

class FakeHost {
 public:
  static FakeHost& Get() {
    static FakeHost host;
    return host;
  }

  // Binds the table; with `offer_version` false the table has no 取框架版本.
  void Install(bool offer_version = true) {
    std::string table = "{";
    auto add = [&table](const char* name, auto fn) {
      if (table.size() > 1) table += ",";
      table += "\"";
      table += name;
      table += "\":";
      // The table is JSON text mapping an operation name to its function's address as a decimal
      // number, so a function must keep the exact signature and calling convention its caller
      // expects; no type is checked on the way.
      table += std::to_string(static_cast<std::intptr_t>(reinterpret_cast<std::uintptr_t>(fn)));
    };
    add("输出日志", &Log);
    add("发送好友消息", &SendFriend);
    add("发送群消息", &SendGroup);
    add("上传群图片", &UploadPicture);
    add("上传小视频", &UploadVideo);
    add("取插件数据目录", &DataDir);
    add("取昵称_从缓存", &Nickname);
    if (offer_version) add("取框架版本", &Version);
    table += "}";
    Host().Bind("fake-key", table);
  }

  // Leaves the stamp clock and the public reply strings as they are, so a test that changes those
  // has to put them back itself.
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
    count_ = 0;
    record_ = true;
    nicknames_.clear();
    nickname_asks_ = 0;
  }
  // The nicknames the host knows (GBK); a lookup is counted, not kept among the calls.
  void SetNickname(std::int64_t qq, std::string gbk_name) {
    std::lock_guard<std::mutex> lock(mutex_);
    nicknames_[qq] = std::move(gbk_name);
  }
  int NicknameAsks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return nickname_asks_;
  }
  // Benchmarks count sends instead of keeping them.
  void SetRecording(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    record_ = on;
  }
  std::vector<HostCall> Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // Keeps rising while recording is off, so it can exceed Calls().size().
  std::uint64_t Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }

  // What stamps each call (a test's clock); empty: sys::SteadyMs.
  void SetStampClock(std::function<std::int64_t()> clock) {
    std::lock_guard<std::mutex> lock(mutex_);
    stamp_ = std::move(clock);
  }

  // The operations read these four strings without the mutex, so set them before another thread
  // can call the host.
  std::string version = "5.0";
  std::string data_dir;
  std::string picture_code = "[pic,hash=P1]";
  std::string video_code = "[litleVideo,linkParam=V1]";

 private:
  // Returns the call's number since the last Reset, starting at 1 and counting every recorded kind
  // of operation together.
  std::uint64_t Add(HostCall c) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The clock runs with the mutex held, so it must not call back into this class, which would
    // lock the same mutex twice. Stamping inside the lock also gives the stamps the order of the
    // calls.
    c.at_ms = stamp_ ? stamp_() : sys::SteadyMs();
    ++count_;
    if (record_) calls_.push_back(std::move(c));
    return count_;
  }
  // The returned pointer outlives the operation because the text sits in a per-thread slot. It
  // holds only until the same thread's next operation overwrites it; other threads have their own
  // slot.
  static const char* Keep(std::string text) {
    thread_local std::string slot;
    slot = std::move(text);
    return slot.c_str();
  }
  static std::string Text(const char* p) { return p ? std::string(p) : std::string(); }

  static const char* HOSTAPI Log(const char*, const char* text, std::int32_t color,
                                             std::int32_t background) {
    Get().Add({"输出日志", 0, 0, Text(text), {}, color, background});
    return Keep("");
  }
  static const char* HOSTAPI SendFriend(const char*, std::int64_t account,
                                                    std::int64_t friend_qq, const char* text,
                                                    std::int64_t* out_message,
                                                    std::int32_t* out_flag) {
    // Numbers that tell the sends apart, so tests see which out-variables were handed over.
    const std::uint64_t n = Get().Add({"发送好友消息", account, friend_qq, Text(text), {}, 0, 0});
    // As the third call since Reset, this send hands out message 7003 and flag 3. A log line or
    // upload in between shifts the numbers too.
    if (out_message) *out_message = 7000 + static_cast<std::int64_t>(n);
    if (out_flag) *out_flag = static_cast<std::int32_t>(n);
    return Keep("");
  }
  static const char* HOSTAPI SendGroup(const char*, std::int64_t account,
                                                   std::int64_t group, const char* text,
                                                   std::int32_t flag) {
    Get().Add({"发送群消息", account, group, Text(text), {}, flag, 0});
    return Keep("");
  }
  static const char* HOSTAPI UploadPicture(const char*, std::int64_t account,
                                                       std::int64_t group, std::int32_t flag,
                                                       const unsigned char* data,
                                                       std::int32_t size) {
    // The explicit size keeps zero bytes inside the picture; null data is recorded as empty bytes.
    std::string bytes = data ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
    Get().Add({"上传群图片", account, group, {}, bytes, flag, 0});
    return Keep(Get().picture_code);
  }
  static const char* HOSTAPI UploadVideo(const char*, std::int64_t account,
                                                     std::int64_t group, const char* video,
                                                     const unsigned char* data, std::int32_t size) {
    std::string bytes = data ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
    Get().Add({"上传小视频", account, group, Text(video), bytes, 0, 0});
    return Keep(Get().video_code);
  }
  static const char* HOSTAPI DataDir(const char*) { return Keep(Get().data_dir); }
  static const char* HOSTAPI Nickname(const char*, const char* qq) {
    FakeHost& h = Get();
    std::lock_guard<std::mutex> lock(h.mutex_);
    // Counted here and not through Add, so a lookup changes neither Count() nor the calls a test
    // compares.
    ++h.nickname_asks_;
    // A null number is looked up as 0, but text that does not begin with a number makes stoll
    // throw.
    auto it = h.nicknames_.find(qq ? std::stoll(qq) : 0);
    return Keep(it == h.nicknames_.end() ? std::string() : it->second);
  }
  static const char* HOSTAPI Version(const char*) { return Keep(Get().version); }

  // Mutable so that the const readers can lock it too.
  mutable std::mutex mutex_;
  std::vector<HostCall> calls_;
  std::uint64_t count_ = 0;
  bool record_ = true;
  std::map<std::int64_t, std::string> nicknames_;
  int nickname_asks_ = 0;
  std::function<std::int64_t()> stamp_;
};

}  // namespace zevrin::testing
