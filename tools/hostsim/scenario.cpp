// Building the host's records from scenario lines and calling the exports.
#include "scenario.h"

#include <memory>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

#include "formats/codec.h"
#include "formats/json.h"
#include "host_layout.h"

namespace hostsim {
namespace {

using zevrin::JsonDocument;

// Reads a whole decimal number. An absent or empty member, or one with trailing characters such as
// "12x", gives the fallback, so callers can't tell a malformed number from a missing one.
std::int64_t Number(const JsonDocument& doc, const char* name, std::int64_t fallback) {
  std::string t = doc.TextAt(name);
  if (t.empty()) return fallback;
  char* end = nullptr;
  long long v = std::strtoll(t.c_str(), &end, 10);
  return (end && *end == '\0') ? static_cast<std::int64_t>(v) : fallback;
}

// A text argument of a line: absent -> `absent`, JSON null -> null, otherwise its GBK text.
struct TextArg {
  // Kept apart from an empty `gbk`, because an export may be handed either a null pointer or a
  // pointer to an empty string.
  bool null = false;
  std::string gbk;
  // The pointer leads into this object's own string, so the TextArg must stay alive and unchanged
  // until the export has returned.
  const char* Pointer() const { return null ? nullptr : gbk.c_str(); }
};

// Looks at the member's JSON text first, since that tells null from absent. {"text":null} always
// gives a null pointer; a line without "text" gives "" or, with absent_is_null, null.
TextArg ArgText(const JsonDocument& doc, const std::string& path, bool absent_is_null = false) {
  TextArg a;
  std::string raw = doc.ToText(path);
  if (raw.empty()) {
    a.null = absent_is_null;
  } else if (raw == "null") {
    a.null = true;
  } else {
    a.gbk = doc.TextAt(path);
  }
  return a;
}

// A byte block as the host builds it, kept alive by the caller.
std::vector<unsigned char> BlockOf(const std::string& bytes) {
  // Two 32-bit integers precede the data: 1, then the byte count. "abc" becomes 11 bytes with the
  // head {1, 3}, and an empty string still gives the 8-byte head.
  std::int32_t head[2] = {1, static_cast<std::int32_t>(bytes.size())};
  std::string all(reinterpret_cast<const char*>(head), sizeof head);
  all += bytes;
  return std::vector<unsigned char>(all.begin(), all.end());
}

// `start_ms` (the recorder's clock when the export was called; -1: untimed) lets a reader measure
// what happened during the call, such as the pieces of an answer, from the question.
RecordLine Result(const char* export_name, int line_number, std::int64_t start_ms = -1) {
  RecordLine r;
  r.Utf8("export", export_name);
  r.Number("line", line_number);
  if (start_ms >= 0) r.Number("start_ms", start_ms);
  return r;
}

}  // namespace

bool ScenarioRunner::Initialize() {
  std::string table = BuildApiTable();
  const char* record = plugin_.initialize(table.c_str(), world_.plugin_key.c_str());
  // Written before the addresses are taken, so a registration that is then refused still appears
  // in the output.
  recorder_.Write(Result(u8"初始化", 0).Gbk("result", record));
  std::string error;
  // A std::string can't be built from a null pointer, so a null record is passed on as empty text.
  if (!plugin_.TakeRecordAddresses(record ? record : "", &error)) {
    std::cerr << "hostsim: " << error << "\n";
    return false;
  }
  return true;
}

bool ScenarioRunner::RunLine(const std::string& utf8_line, int line_number) {
  std::size_t first = utf8_line.find_first_not_of(" \t\r");
  if (first == std::string::npos || utf8_line[first] == '#') return true;  // blank lines and comments
  // Converting the whole line before parsing means every text taken from the document is already
  // GBK, as the records need it.
  return RunParsedLine(zevrin::Utf8ToGbk(utf8_line), line_number);
}

bool ScenarioRunner::RunParsedLine(const std::string& gbk_line, int n) {
  JsonDocument doc;
  int error = 0;
  if (!doc.Load(gbk_line, &error) || doc.Root().IsNone()) {
    std::cerr << "hostsim: line " << n << ": not a JSON object (error " << error << ")\n";
    return false;
  }
  std::int64_t parallel = Number(doc, "parallel", 1);
  if (parallel > 1) {
    if (parallel > 256) parallel = 256;
    std::vector<std::thread> threads;
    std::vector<char> ok(static_cast<std::size_t>(parallel), 1);
    doc.Reset("parallel");
    std::string again = doc.ToText();
    for (std::int64_t i = 0; i < parallel; ++i)
      threads.emplace_back([&, i] { ok[static_cast<std::size_t>(i)] = RunParsedLine(again, n); });
    for (auto& t : threads) t.join();
    for (char c : ok)
      if (!c) return false;
    return true;
  }

  std::int64_t sleep_ms = Number(doc, "sleep", -1);
  std::string what = zevrin::GbkToUtf8(doc.TextAt("export"));
  if (what.empty() && sleep_ms >= 0) what = "sleep";
  if (what == "sleep") {
    if (sleep_ms < 0) sleep_ms = Number(doc, "ms", 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(sleep_ms));
    return true;
  }

  const std::int64_t start_ms = recorder_.Times() ? recorder_.ElapsedMs() : -1;
  const std::int64_t account = Number(doc, "account", defaults_.account);
  if (what == "group") {
    GroupRecord r{};
    TextArg text = ArgText(doc, "text");
    r.sender = Number(doc, "sender", defaults_.sender);
    r.account = account;
    r.group = Number(doc, "group", defaults_.group);
    r.type = static_cast<std::int32_t>(Number(doc, "type", 1));
    r.other = Number(doc, "other", 0);
    r.content = text.Pointer();
    if (recorder_.EchoReplies())
      recorder_.Chat(u8"[群 " + std::to_string(r.group) + u8"] 成员 " + std::to_string(r.sender) + u8"：" +
                     zevrin::GbkToUtf8(r.content ? r.content : ""));
    std::vector<unsigned char> block = BlockOf("");
    r.b100 = reinterpret_cast<const Block*>(block.data());
    r.t32 = "";
    std::int32_t result = plugin_.on_group(&r);
    recorder_.Write(Result("group", n, start_ms).Number("result", result));
    return true;
  }
  if (what == "private") {
    PrivateRecord r{};
    TextArg text = ArgText(doc, "text");
    r.sender = Number(doc, "sender", defaults_.sender);
    r.account = account;
    r.type = static_cast<std::int32_t>(Number(doc, "type", 166));
    r.content = text.Pointer();
    if (recorder_.EchoReplies())
      recorder_.Chat(u8"[私聊] 用户 " + std::to_string(r.sender) + u8"：" + zevrin::GbkToUtf8(r.content ? r.content : ""));
    std::int32_t result = plugin_.on_private(&r);
    recorder_.Write(Result("private", n, start_ms).Number("result", result));
    return true;
  }
  if (what == "event") {
    EventRecord r{};
    TextArg t[4] = {ArgText(doc, "texts[0]", true), ArgText(doc, "texts[1]", true), ArgText(doc, "texts[2]", true),
                    ArgText(doc, "texts[3]", true)};
    r.t44 = t[0].Pointer();
    r.t48 = t[1].Pointer();
    r.t52 = t[2].Pointer();
    r.t56 = t[3].Pointer();
    r.type = static_cast<std::int32_t>(Number(doc, "type", 0));
    std::int32_t result = plugin_.on_event(&r);
    recorder_.Write(Result("event", n, start_ms).Number("result", result));
    return true;
  }
  if (what == "guild") {
    GuildRecord r{};
    TextArg text = ArgText(doc, "text", true);
    r.t32 = text.Pointer();
    r.t148 = "";
    std::int32_t result = plugin_.on_guild_push(&r);
    recorder_.Write(Result("guild", n, start_ms).Number("result", result));
    return true;
  }
  if (what == "plugin") {
    TextArg t[4] = {ArgText(doc, "texts[0]", true), ArgText(doc, "texts[1]", true), ArgText(doc, "texts[2]", true),
                    ArgText(doc, "texts[3]", true)};
    PluginRecord r{t[0].Pointer(), t[1].Pointer(), t[2].Pointer(), t[3].Pointer()};
    const char* answer = plugin_.on_plugin_message(&r);
    recorder_.Write(Result("plugin", n, start_ms).Gbk("result", answer));
    return true;
  }
  if (what == "ticket" || what == "vefcode") {
    TextArg text = ArgText(doc, "text");
    auto a = static_cast<std::int32_t>(Number(doc, "a", 0));
    auto b = static_cast<std::int32_t>(Number(doc, "b", 0));
    const char* answer = what == "ticket" ? plugin_.get_ticket(a, b, text.Pointer())
                                          : plugin_.get_phone_vef_code(a, b, text.Pointer());
    recorder_.Write(Result(what == "ticket" ? "ticket" : "vefcode", n, start_ms).Gbk("result", answer));
    return true;
  }
  if (what == "appstart" || what == "append" || what == "appunload" || what == "panel") {
    Plugin::NoArg f = what == "appstart"    ? plugin_.app_start
                      : what == "append"    ? plugin_.app_end
                      : what == "appunload" ? plugin_.app_unload
                                            : plugin_.control_panel;
    if (what == "panel" && recorder_.EchoReplies()) recorder_.Chat(u8"（打开控制面板）");
    std::unique_ptr<PanelCloser> closer;
    if (what == "panel") closer = std::make_unique<PanelCloser>();
    std::int32_t result = f();
    closer.reset();
    recorder_.Write(Result(what.c_str(), n, start_ms).Number("result", result));
    return true;
  }
  if (what == "initialize") return Initialize();
  std::cerr << "hostsim: line " << n << ": unknown export \"" << what << "\"\n";
  return false;
}

bool ScenarioRunner::RunAll(const std::vector<std::string>& lines, int threads) {
  if (threads <= 1) {
    bool ok = true;
    // RunLine stands left of && so that it runs even after a failure; swapped, the first bad line
    // would skip all the rest.
    for (std::size_t i = 0; i < lines.size(); ++i) ok = RunLine(lines[i], static_cast<int>(i + 1)) && ok;
    return ok;
  }
  std::vector<std::thread> pool;
  std::vector<char> ok(static_cast<std::size_t>(threads), 1);
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (std::size_t i = static_cast<std::size_t>(t); i < lines.size(); i += static_cast<std::size_t>(threads))
        if (!RunLine(lines[i], static_cast<int>(i + 1))) ok[static_cast<std::size_t>(t)] = 0;
    });
  }
  for (auto& th : pool) th.join();
  for (char c : ok)
    if (!c) return false;
  return true;
}

// Calls on_group directly instead of going through RunLine, so typed text starting with '#' or
// looking like JSON is sent as it stands, and the return value is not recorded.
void ScenarioRunner::Interactive() {
  recorder_.SetEchoReplies(true);
  recorder_.Chat("hostsim: group " + std::to_string(defaults_.group) + ", sender " +
                 std::to_string(defaults_.sender) + ", bot " + std::to_string(defaults_.account) +
                 "; type a message, an empty line or end of input quits");
  std::string line;
  int n = 0;
  // The comma operator prints and flushes the prompt before each read; only getline's outcome
  // decides whether the loop goes on.
  while (std::cout << "> " << std::flush, std::getline(std::cin, line)) {
    // Input with CRLF endings leaves a '\r' behind, which would keep an empty line from ending the
    // session.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    ++n;
    GroupRecord r{};
    std::string gbk = zevrin::Utf8ToGbk(line);
    r.sender = defaults_.sender;
    r.account = defaults_.account;
    r.group = defaults_.group;
    r.type = 1;
    r.content = gbk.c_str();
    plugin_.on_group(&r);
  }
}

}  // namespace hostsim
