// hostsim's host: the configurable world (accounts, groups, nicknames, directory, version), the
// operation table of its own functions and the record of every call it receives.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace hostsim {

struct Account {
  std::int64_t qq = 0;
  std::string nickname;  // UTF-8
};

struct Group {
  std::int64_t account = 0;
  std::int64_t group = 0;
  std::string name;  // UTF-8
};

struct World {
  std::string plugin_key = "hostsim-key";
  std::string data_directory;  // UTF-8; empty: <current directory>/hostsim-data/
  std::string version = "hostsim 1.0";
  std::vector<Account> accounts;
  std::vector<Group> groups;
  std::map<std::string, std::string> nicknames;  // QQ in decimal -> UTF-8 nickname
  std::set<std::string> omitted;                 // operation names (UTF-8) left out of the table
  std::string picture_code = "[pic,hash=HOSTSIM]";
  std::string video_code = "[litleVideo,linkParam=HOSTSIM,hash1=1,hash2=2]";
};

// One JSON line of the record, written member by member; texts are given in UTF-8 or GBK.
class RecordLine {
 public:
  RecordLine& Number(const char* name, std::int64_t value);
  RecordLine& Utf8(const char* name, std::string_view utf8);
  RecordLine& Gbk(const char* name, const char* gbk_or_null);  // null written as null
  RecordLine& Bool(const char* name, bool value);
  std::string Text() const { return body_ + "}"; }

 private:
  void Name(const char* name);
  std::string body_ = "{";
};

// Where record lines go (a file or stdout); safe from several threads.
class Recorder {
 public:
  void Open(std::FILE* out) { out_ = out; }
  void Write(const RecordLine& line);
  // Interactive mode also shows group replies as chat lines on stdout.
  void SetEchoReplies(bool on) { echo_replies_ = on; }
  bool EchoReplies() const { return echo_replies_; }
  void Chat(const std::string& utf8);
  // With times on, every line carries "ms": milliseconds since the recorder was made.
  void SetTimes(bool on) { times_ = on; }
  bool Times() const { return times_; }
  std::int64_t ElapsedMs() const;

 private:
  std::mutex mutex_;
  std::FILE* out_ = stdout;
  bool echo_replies_ = false;
  bool times_ = false;
  std::chrono::steady_clock::time_point made_ = std::chrono::steady_clock::now();
};

// Installs the world the operations answer from; call before the table is handed out.
void InstallWorld(const World& world, Recorder* recorder);
// The ApiTable (GBK JSON text): every operation not omitted, with the address of its function.
std::string BuildApiTable();
std::string DataDirectoryUtf8();

}  // namespace hostsim
