// hostsim: plays the host for the plug-in. Loads it, hands over an operation table of its own,
// registers and starts it, feeds it records from scenario lines and records every operation call.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "formats/codec.h"
#include "formats/json.h"
#include "host.h"
#include "platform.h"
#include "plugin.h"
#include "scenario.h"

namespace hostsim {
namespace {

constexpr char kUsage[] =
    "usage: hostsim [options]\n"
    "  --plugin PATH        the plug-in (default: ZevrinGPT.so / ZevrinGPT.dll beside hostsim)\n"
    "  --config FILE        UTF-8 JSON: key, data_dir, version, accounts [{qq,nickname}],\n"
    "                       groups [{account,group,name}], nicknames {qq:name}, omit [op],\n"
    "                       picture_code, video_code, sender, group, account\n"
    "  --scenario FILE      JSON lines to run (default: stdin; a terminal gives an interactive chat)\n"
    "  --no-scenario        register (and start) only\n"
    "  --record FILE        where the record lines go (default: stdout)\n"
    "  --threads N          run the scenario lines round-robin on N threads\n"
    "  --transcript         also print the conversation readably on stdout (needs --record)\n"
    "  --times              every record line gets \"ms\" (since hostsim started), a call's result\n"
    "                       line also \"start_ms\" (when the export was called)\n"
    "  --no-start           do not call _AppStart after registering\n"
    "  --keep-loaded        end without unloading the plug-in (no unload routine)\n"
    "  --key TEXT --data-dir DIR --version TEXT\n"
    "  --account QQ[:NICK]  a logged-in account (repeatable; the first is the default bot)\n"
    "  --group ACCOUNT:GROUP[:NAME]  a group of an account (repeatable)\n"
    "  --nickname QQ:NAME   a cached nickname (repeatable)\n"
    "  --omit OPERATION     leave an operation out of the table (repeatable)\n"
    "  --sender QQ          default sender of group and private messages\n";

struct Options {
  std::string plugin;
  std::string scenario;
  std::string record;
  bool no_scenario = false;
  bool transcript = false;
  bool times = false;
  bool start = true;
  bool unload = true;
  int threads = 1;
  World world;
  ScenarioDefaults defaults;
  // Set when the config names a default account or group, so that the end of ParseArguments does
  // not replace it with the first listed one.
  bool account_given = false, group_given = false;
};

bool ReadWholeFile(const std::string& path, std::string* out) {
  std::FILE* f = OpenFile(path, "rb");
  if (!f) return false;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  std::fclose(f);
  return true;
}

// The whole text must be a decimal number: "12a" stops at the "a" and fails. Empty text needs its
// own test, because strtoll leaves end on the terminator there too and returns 0.
std::int64_t ToNumber(const std::string& t, bool* ok) {
  char* end = nullptr;
  long long v = std::strtoll(t.c_str(), &end, 10);
  *ok = !t.empty() && end && *end == '\0';
  return v;
}

std::string Utf8(const zevrin::JsonNode& n, const char* path) { return zevrin::GbkToUtf8(n.TextAt(path)); }

bool LoadConfig(const std::string& path, Options* o) {
  std::string text;
  if (!ReadWholeFile(path, &text)) {
    std::cerr << "hostsim: cannot read config " << path << "\n";
    return false;
  }
  zevrin::JsonDocument doc;
  int error = 0;
  // The JSON document works on GBK text, so the UTF-8 file is converted first and texts read from
  // it are converted back where the world wants UTF-8.
  if (!doc.Load(zevrin::Utf8ToGbk(text), &error) || doc.Root().IsNone()) {
    std::cerr << "hostsim: config " << path << " is not JSON (error " << error << ")\n";
    return false;
  }
  zevrin::JsonNode root = doc.Root();
  World& w = o->world;
  bool ok = true;
  // Empty text leaves the default in place. The key alone stays in GBK, as --key also stores it;
  // the other texts go through Utf8.
  if (!root.ToText("key").empty()) w.plugin_key = doc.TextAt("key");
  if (!root.ToText("data_dir").empty()) w.data_directory = Utf8(root, "data_dir");
  if (!root.ToText("version").empty()) w.version = Utf8(root, "version");
  if (!root.ToText("picture_code").empty()) w.picture_code = Utf8(root, "picture_code");
  if (!root.ToText("video_code").empty()) w.video_code = Utf8(root, "video_code");
  for (int i = 0; i < doc.CountAt("accounts"); ++i) {
    zevrin::JsonNode a = doc.ChildAt("accounts", i);
    Account acc;
    acc.qq = ToNumber(a.TextAt("qq"), &ok);
    acc.nickname = Utf8(a, "nickname");
    w.accounts.push_back(acc);
  }
  for (int i = 0; i < doc.CountAt("groups"); ++i) {
    zevrin::JsonNode g = doc.ChildAt("groups", i);
    Group grp;
    bool a_ok = true, g_ok = true;
    grp.account = ToNumber(g.TextAt("account"), &a_ok);
    grp.group = ToNumber(g.TextAt("group"), &g_ok);
    grp.name = Utf8(g, "name");
    // A group without a readable account is not an error: it goes to the first account known so
    // far, or to 10001 if there is none. The accounts must therefore be read before the groups.
    if (!a_ok) grp.account = w.accounts.empty() ? 10001 : w.accounts.front().qq;
    ok = ok && g_ok;
    w.groups.push_back(grp);
  }
  for (int i = 0; i < doc.CountAt("nicknames"); ++i) {
    zevrin::JsonNode nn = doc.ChildAt("nicknames", i);
    // Here each child is a member of an object, so its name is the QQ and its own text the
    // nickname; the empty path addresses the child itself.
    w.nicknames[zevrin::GbkToUtf8(nn.NameAt(""))] = zevrin::GbkToUtf8(nn.TextAt(""));
  }
  for (int i = 0; i < doc.CountAt("omit"); ++i) w.omitted.insert(zevrin::GbkToUtf8(doc.ChildAt("omit", i).TextAt("")));
  bool n_ok = true;
  if (!root.ToText("sender").empty()) o->defaults.sender = ToNumber(doc.TextAt("sender"), &n_ok);
  if (!root.ToText("account").empty()) {
    o->defaults.account = ToNumber(doc.TextAt("account"), &n_ok);
    o->account_given = true;
  }
  if (!root.ToText("group").empty()) {
    o->defaults.group = ToNumber(doc.TextAt("group"), &n_ok);
    o->group_given = true;
  }
  if (!ok || !n_ok) std::cerr << "hostsim: config " << path << ": a QQ number is not a number\n";
  return ok && n_ok;
}

// Splits "a:b:c" into at most `parts` pieces (the last keeps any further colons).
std::vector<std::string> Split(const std::string& s, std::size_t parts) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Stops one piece short of the limit so that the rest stays whole: "1:2:x:y" with parts 3 gives
  // "1", "2" and "x:y". Fewer colons give fewer pieces, but there is at least one, so callers may
  // read p[0] unchecked.
  while (out.size() + 1 < parts) {
    std::size_t colon = s.find(':', start);
    if (colon == std::string::npos) break;
    out.push_back(s.substr(start, colon - start));
    start = colon + 1;
  }
  out.push_back(s.substr(start));
  return out;
}

bool ParseArguments(const std::vector<std::string>& args, Options* o) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) {
        std::cerr << "hostsim: " << a << " needs a value\n";
        return false;
      }
      *out = args[++i];
      return true;
    };
    std::string v;
    bool ok = true;
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      std::exit(0);
    } else if (a == "--no-start") {
      o->start = false;
    } else if (a == "--keep-loaded") {
      o->unload = false;
    } else if (a == "--no-scenario") {
      o->no_scenario = true;
    } else if (a == "--transcript") {
      o->transcript = true;
    } else if (a == "--times") {
      o->times = true;
    } else if (!value(&v)) {
      return false;
    } else if (a == "--plugin") {
      o->plugin = v;
    } else if (a == "--config") {
      if (!LoadConfig(v, o)) return false;
    } else if (a == "--scenario") {
      o->scenario = v;
    } else if (a == "--record") {
      o->record = v;
    } else if (a == "--threads") {
      o->threads = static_cast<int>(ToNumber(v, &ok));
      ok = ok && o->threads >= 1 && o->threads <= 256;
    } else if (a == "--key") {
      o->world.plugin_key = zevrin::Utf8ToGbk(v);
    } else if (a == "--data-dir") {
      o->world.data_directory = v;
    } else if (a == "--version") {
      o->world.version = v;
    } else if (a == "--account") {
      auto p = Split(v, 2);
      o->world.accounts.push_back(Account{ToNumber(p[0], &ok), p.size() > 1 ? p[1] : ""});
    } else if (a == "--group") {
      auto p = Split(v, 3);
      bool g_ok = p.size() >= 2;
      Group g{ToNumber(p[0], &ok), g_ok ? ToNumber(p[1], &g_ok) : 0, p.size() > 2 ? p[2] : ""};
      ok = ok && g_ok;
      o->world.groups.push_back(g);
    } else if (a == "--nickname") {
      auto p = Split(v, 2);
      if (p.size() < 2) ok = false;
      else o->world.nicknames[p[0]] = p[1];
    } else if (a == "--omit") {
      o->world.omitted.insert(v);
    } else if (a == "--sender") {
      o->defaults.sender = ToNumber(v, &ok);
    } else {
      std::cerr << "hostsim: unknown option " << a << "\n" << kUsage;
      return false;
    }
    if (!ok) {
      std::cerr << "hostsim: bad value for " << a << ": " << v << "\n";
      return false;
    }
  }
  if (!o->account_given && !o->world.accounts.empty()) o->defaults.account = o->world.accounts.front().qq;
  if (!o->group_given) {
    for (const Group& g : o->world.groups) {
      if (g.account == o->defaults.account) {
        o->defaults.group = g.group;
        break;
      }
    }
  }
  return true;
}

std::vector<std::string> ReadLines(std::FILE* in) {
  std::vector<std::string> lines;
  std::string all;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) all.append(buf, n);
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Empty lines are kept, so an element's index still follows the line's position in the input:
    // "a\r\n\nb" gives "a", "" and "b". A line end at the very end adds no extra element.
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

int Run(int argc, char** argv) {
  PrepareConsole();
  Options o;
  if (!ParseArguments(Arguments(argc, argv), &o)) return 2;
  if (o.world.accounts.empty()) o.world.accounts.push_back(Account{o.defaults.account, "hostsim"});
  if (o.plugin.empty()) o.plugin = DefaultPluginPath();

  Recorder recorder;
  std::FILE* record = nullptr;
  if (!o.record.empty()) {
    record = OpenFile(o.record, "wb");
    if (!record) {
      std::cerr << "hostsim: cannot write " << o.record << "\n";
      return 2;
    }
    recorder.Open(record);
  }
  if (o.transcript) recorder.SetEchoReplies(true);
  recorder.SetTimes(o.times);
  InstallWorld(o.world, &recorder);
  if (!MakeDirectories(DataDirectoryUtf8())) std::cerr << "hostsim: cannot create " << DataDirectoryUtf8() << "\n";

  Library library;
  std::string error;
  if (!library.Open(o.plugin, &error)) {
    std::cerr << "hostsim: cannot load " << o.plugin << ": " << error << "\n";
    return 1;
  }
  Plugin plugin;
  if (!plugin.Bind(library, &error)) {
    std::cerr << "hostsim: " << o.plugin << ": " << error << "\n";
    return 1;
  }

  ScenarioRunner runner(plugin, o.world, recorder, o.defaults);
  if (!runner.Initialize()) return 1;
  if (o.start) {
    std::int32_t r = plugin.app_start();
    RecordLine line;
    recorder.Write(line.Utf8("export", "appstart").Number("line", 0).Number("result", r));
  }

  bool ok = true;
  if (!o.no_scenario) {
    if (!o.scenario.empty()) {
      std::FILE* in = OpenFile(o.scenario, "rb");
      if (!in) {
        std::cerr << "hostsim: cannot read " << o.scenario << "\n";
        ok = false;
      } else {
        ok = runner.RunAll(ReadLines(in), o.threads);
        std::fclose(in);
      }
    } else if (StdinIsTerminal()) {
      runner.Interactive();
    } else {
      ok = runner.RunAll(ReadLines(stdin), o.threads);
    }
  }

  if (o.unload) {
    library.Close();  // runs the plug-in's unload
    RecordLine done;
    recorder.Write(done.Utf8("host", "unloaded"));
  } else {
    library.Keep();
  }
  if (record) std::fclose(record);
  return ok ? 0 : 2;
}

}  // namespace
}  // namespace hostsim

int main(int argc, char** argv) { return hostsim::Run(argc, argv); }
