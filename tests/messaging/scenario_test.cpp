// Scenario runs: hostsim loads the built plug-in (ZevrinGPT.so, or ZevrinGPT.dll under Wine), plays
// the lines of tests/scenarios/<name>.jsonl against local peers, and its record of host calls is
// compared with <name>.expect. <name>.settings holds the INI values written before the run.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/deployment.h"
#include "config/settings.h"
#include "conversation/history.h"
#include "formats/codec.h"
#include "formats/gbk_text.h"
#include "formats/json.h"
#include "messaging/test_data_dir.h"
#include "peers/local_peer.h"
#include "peers/peer_chat_faults.h"
#include "system/system.h"
#include "support/gbk_print.h"
#include "usage/ledger.h"
#include "usage/ledger_store.h"

namespace zevrin {
namespace {

// Runs the built plug-in in a child process and compares what it asked of its host with a written
// expectation. Settings go into a temporary data directory, a scenario may swap the chat
// endpoint's behaviour, and only then is hostsim started; the local peer answers from this process
// while the test waits for the child. Afterwards the record is filtered, matched call by call, and
// the scenario's own check looks at the peer's requests or the files left behind. The files are
// UTF-8 while settings and recorded calls are handled in GBK, so text is converted at those
// borders.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Decided by the environment at run time; path prefixes, separators and command quoting all depend
// on it.
bool OnWindows() { return Env("ZEVRIN_PLATFORM") == "win32"; }

// The build and source directories come in as Unix paths; a Windows program under Wine reaches them
// through drive Z:.
std::string NativePath(const std::string& unix_path) {
  // Relative, empty and already native paths pass unchanged; /src/a becomes Z:\src\a.
  if (!OnWindows() || unix_path.empty() || unix_path[0] != '/') return unix_path;
  std::string p = "Z:" + unix_path;
  for (char& c : p) {
    if (c == '/') c = '\\';
  }
  return p;
}

// A file that cannot be opened reads as an empty string. A scenario without a .settings file
// therefore runs with the common settings, and a missing .expect means that no calls are expected.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // ReadFile opens in binary mode, so a file saved with CRLF still has its CR here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The blank test comes first and also catches the empty line, so line[0] is read only when it
    // exists. A '#' marks a comment only in the first column.
    if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;
    out.push_back(line);
  }
  return out;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement may contain what it replaces, as
  // Quote needs. `from` must not be empty, or the loop would not end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// 32-bit FNV-1a, relying on unsigned wrap-around, as eight lowercase hex digits. Empty input gives
// the start value, 811c9dc5.
std::string Fnv(const std::string& bytes) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", h);
  return buf;
}

std::string Quote(const std::string& arg) {
  if (OnWindows()) return "\"" + arg + "\"";
  // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
  // quote added and the string reopened: it's becomes 'it'\''s'. The Windows form above needs an
  // argument without double quotes.
  return "'" + Replace(arg, "'", "'\\''") + "'";
}

// The operations whose calls the expectations cover, in the order they happened.
bool Watched(const std::string& op_gbk) {
  // Compared byte for byte with a GBK name, so a new entry has to be a plain literal like these,
  // without the u8 prefix.
  static const char* ops[] = {"发送群消息", "发送好友消息", "上传群图片", "上传小视频", "输出日志"};
  for (const char* o : ops) {
    if (op_gbk == o) return true;
  }
  return false;
}

// Where a run's scenario lines come from and where hostsim records what happened, as it happens.
struct RunFiles {
  std::string scenario;  // the .jsonl file
  std::string record;
};

// One run: the name picks the three files under tests/scenarios and also labels the test. Either
// hook may be null. `serve` runs after SetUp has installed the ordinary chat answer, so what it
// registers for that path takes its place.
struct Scenario {
  const char* name;
  // With 3, views one to three announce 1.3.1 and later ones 1.1.6; with 0 the first view already
  // gets 1.1.6.
  int newer_note_views;  // views of the note that announce a newer version
  // After the run, with the watched calls (GBK JSON lines) in order.
  std::function<void(const peers::LocalPeer&, const std::vector<std::string>&)> extra_checks;
  // Replaces the chat endpoint's behaviour before the run.
  std::function<void(peers::LocalPeer*, const RunFiles&)> serve = nullptr;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing parameter would be
// printed as raw bytes.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

std::string ChatAnswer(const peers::ChatCall& call) { return u8"答" + call.LastUserMessage(); }

// Reads from the data directory that this process shares with the child, for group 20001. The
// read's result is not looked at; callers compare the text itself.
std::string HistoryOf(const char* sender) {
  Bytes text;
  sys::ReadFile(HistoryPath("20001", sender), &text);
  return GbkToUtf8(text);
}

// Gives each question its own list of replies, which CheckTroubledAnswers then counts. The last
// reply of a list is repeated: 总是失败 has one entry and is still expected to be asked three times.
// Questions without a list get ChatAnswer.
void ServeTroubledChat(peers::LocalPeer* peer, const RunFiles&) {
  peers::ChatFaults faults;
  const peers::PeerReply ok = peers::PeerReply::Json(peers::ChatCompletionJson(u8"答限流"));
  peers::PeerReply busy = peers::PeerReply::Text("<html>503 Service Unavailable</html>", 503);
  busy.content_type = "text/html";
  // Zero seconds, so that the attempts after a busy reply need not make the test wait.
  busy.headers.emplace_back("Retry-After", "0");
  faults.Script(u8"慢慢想", {peers::SlowAnswer(u8"想好了", 500)});
  // Two refusals and then the answer make exactly the three requests counted later.
  faults.Script(u8"限流", {peers::RateLimitedReply(0), peers::RateLimitedReply(0), ok});
  faults.Script(u8"总是失败", {busy});
  faults.Script(u8"坏请求", {peers::PeerReply::Json(u8R"({"error":{"message":"bad request"}})", 400)});
  faults.Script(u8"钥匙", {peers::PeerReply::Json(u8R"({"error":{"message":"invalid api key"}})", 401)});
  // Ten seconds, long enough for the plug-in's total time limit to strike before the attempts are
  // used up.
  faults.Script(u8"沉默", {peers::SlowAnswer(u8"太晚了", 10000)});
  faults.Script(u8"长文", {peers::PeerReply::Json(peers::ChatCompletionJson(peers::LongMarkdownAnswer(7000)))});
  // The error text repeats the key that WriteSettings stored, so passing the message on unchanged
  // would put the key into a chat or a log line.
  faults.Script(u8"泄露", {peers::PeerReply::Json(
                             u8R"({"error":{"message":"Incorrect API key provided: sk-scenario-key. You can find your API key at https://platform.openai.com/account/api-keys.","type":"invalid_request_error","code":"invalid_api_key"}})",
                             401)});
  // The code and the type say little here; status 402 and the message tell that another attempt is
  // pointless, and one request is expected.
  faults.Script(u8"欠费", {peers::PeerReply::Json(
                             u8R"({"error":{"message":"Insufficient Balance","type":"unknown_error","code":"invalid_request_error"}})",
                             402)});
  faults.Script(u8"思考", {peers::PeerReply::Json(peers::ChatCompletionJson(u8"<think>\n先想一想。\n</think>\n\n答案在此"))});
  // finish_reason "length" marks an answer cut off by the token limit. The history must hold the
  // partial text as it came, without a marker.
  faults.Script(u8"截断", {peers::PeerReply::Json(
                             u8R"({"choices":[{"message":{"role":"assistant","content":"前半段"},"finish_reason":"length"}]})")});
  faults.Serve(peer, peers::kChatPath, ChatAnswer);
}

std::size_t Occurrences(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  // Moves on by one, so overlapping matches count: four backticks hold "```" twice. A GBK trail
  // byte can equal '[', which is why the search is the one from gbk.
  for (std::size_t at = gbk::Find(text, needle); at != std::string::npos; at = gbk::Find(text, needle, at + 1)) ++n;
  return n;
}

void CheckTroubledAnswers(const peers::LocalPeer& peer, const std::vector<std::string>& calls) {
  EXPECT_EQ(peers::ChatCallsFor(peer, u8"慢慢想"), 1u);
  EXPECT_EQ(peers::ChatCallsFor(peer, u8"限流"), 3u);
  EXPECT_EQ(peers::ChatCallsFor(peer, u8"总是失败"), 3u);
  EXPECT_EQ(peers::ChatCallsFor(peer, u8"坏请求"), 1u);
  EXPECT_EQ(peers::ChatCallsFor(peer, u8"钥匙"), 1u);
  // 重试次数 allows three attempts; the total limit ends them before the third.
  EXPECT_LT(peers::ChatCallsFor(peer, u8"沉默"), 3u);
  EXPECT_EQ(peers::ChatCallsFor(peer, u8"欠费"), 1u);
  // The six exact counts around this line add up to 10, so seven requests belong to other
  // questions, and a stray retry of one would show. 沉默 is taken out because its number of attempts
  // depends on timing.
  EXPECT_EQ(peer.RequestsTo(peers::kChatPath).size() - peers::ChatCallsFor(peer, u8"沉默"), 17u);
  // The key is in no message and no log line; the reasoning and the marker are not in the histories.
  for (const std::string& c : calls) EXPECT_EQ(c.find("sk-scenario"), std::string::npos) << GbkToUtf8(c);
  EXPECT_EQ(HistoryOf("30011"), u8R"({"role":"user","content":"思考"},{"role":"assistant","content":"答案在此"})");
  EXPECT_EQ(HistoryOf("30012"), u8R"({"role":"user","content":"截断"},{"role":"assistant","content":"前半段"})");

  // The long answer's five pieces: one mention, whole characters, every code and fence whole.
  std::vector<std::string> pieces;
  for (const std::string& c : calls) {
    JsonDocument d;
    ASSERT_TRUE(d.Load(c));
    const std::string text = d.TextAt("text");
    // Only the first piece carries the mention, so the next four watched calls are taken as they
    // come. This holds while no other watched call, a log line included, falls between the pieces.
    // A second text with that mention would make six and fail the count.
    if (gbk::StartsWith(text, "[@30007] ") || (!pieces.empty() && pieces.size() < 5)) pieces.push_back(text);
  }
  // Four pieces of 1500 characters hold 6000, too few for the answer requested with size 7000.
  ASSERT_EQ(pieces.size(), 5u);
  for (const std::string& p : pieces) {
    SCOPED_TRACE(GbkToUtf8(p));
    // The limit is for the text without the mention; "[@30007] " is nine characters with its
    // blank.
    EXPECT_LE(gbk::CharCount(gbk::StartsWith(p, "[@") ? gbk::CutPrefix(p, 9) : p), 1500u);
    // Half a character at a cut would not survive the trip to UTF-8 and back.
    EXPECT_EQ(Utf8ToGbk(GbkToUtf8(p)), p);
    // The addresses are compared to tell the first piece from the rest.
    EXPECT_EQ(Occurrences(p, "[@30007]"), &p == &pieces[0] ? 1u : 0u);
    // A code split between two pieces would leave a "[bq" without its "1]" in one of them.
    EXPECT_EQ(Occurrences(p, "[bq"), Occurrences(p, "[bq1]"));
    // An even number of fences means that a code block opened in a piece is also closed there.
    EXPECT_EQ(Occurrences(p, "```") % 2, 0u);
  }
}

// The 1-based number of the first scenario line that holds `text`; 0 when none does.
int LineHolding(const std::string& scenario_file, const std::string& text) {
  std::istringstream in(ReadFile(scenario_file));
  std::string line;
  // Counts blank and comment lines too, unlike Lines, because the number is compared with the
  // "line" that hostsim records.
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.find(text) != std::string::npos) return n;
  }
  return 0;
}

// True once hostsim recorded a return of the export called by that scenario line.
bool Returned(const std::string& record, int line) {
  // Read anew on each call, since the child is still adding to the file.
  const std::string text = ReadFile(record);
  const std::string mark = "\"line\":" + std::to_string(line);
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
    const char after = at + mark.size() < text.size() ? text[at + mark.size()] : '\0';
    if (after == ',' || after == '}') return true;
  }
  return false;
}

void ServeHistoryChat(peers::LocalPeer* peer, const RunFiles& files) {
  peers::ChatFaults faults;
  // A question after two kept pairs makes five messages and is over the limit of four; with one
  // pair it makes three and gets its answer.
  faults.LimitMessages(u8"长谈", 4,
                       peers::PeerReply::Json(
                           u8R"j({"error":{"message":"Invalid request: Your request exceeded model token limit: 8192 (requested: 9120)","type":"invalid_request_error"}})j",
                           400));
  faults.Script(u8"溢出", {peers::ContextLengthReply()});
  faults.Script(u8"格式", {peers::PeerReply::Json(peers::ChatCompletionJson(
                             u8"## 标题\n\n**粗体**和`代码`，见[链接](http://a.b)"))});
  // Four copies of 排队 at once: the first is held until a copy has come back from the plug-in, which
  // can only be the one turned away (the others wait for this answer), however slowly the threads
  // start. Should none ever be turned away, it is answered after a while and the counts tell.
  const int line = LineHolding(files.scenario, u8"\"排队\"");
  // Shared, because the handler outlives this function, and atomic, because several requests can
  // be in progress at once. The record path is copied into the handler for the same reason:
  // `files` is a temporary of the caller.
  auto held = std::make_shared<std::atomic<bool>>(false);
  faults.Serve(peer, peers::kChatPath, [record = files.record, line, held](const peers::ChatCall& call) {
    // exchange returns false to one caller only, so a single copy waits and the later ones are
    // answered directly.
    if (call.LastUserMessage() == u8"排队" && !held->exchange(true)) {
      // At most 3000 waits of 10 ms, about 30 seconds.
      for (int i = 0; i < 3000 && !Returned(record, line); ++i) sys::SleepMs(10);
    }
    return ChatAnswer(call);
  });
}

std::string History(const char* sender) { return HistoryOf(sender); }

void CheckHistoryAnswers(const peers::LocalPeer& peer, const std::vector<std::string>&) {
  // The user asked on up to 问5, but two pairs are kept, so the older ones have dropped out of the
  // front.
  const std::string two_pairs = u8R"({"role":"user","content":"问4"},{"role":"assistant","content":"答问4"},)"
                                u8R"({"role":"user","content":"问5"},{"role":"assistant","content":"答问5"})";
  EXPECT_EQ(History("30001"), two_pairs);
  EXPECT_EQ(peers::ChatCallsFor(peer, u8"长谈3"), 2u);  // refused, then asked with half the history
  EXPECT_EQ(History("30002"),
            u8R"({"role":"user","content":"长谈2"},{"role":"assistant","content":"答长谈2"},)"
            u8R"({"role":"user","content":"长谈3"},{"role":"assistant","content":"答长谈3"})");
  // Refused both times: shortening the history cannot help a question that is itself answered with
  // a length error.
  EXPECT_EQ(peers::ChatCallsFor(peer, u8"溢出"), 2u);
  EXPECT_EQ(History("30003"), "");  // what was dropped stays out
  EXPECT_NE(History("30004").find(u8"**粗体**"), std::string::npos);  // kept as it came
  // Four copies were sent; the one turned away must not reach the endpoint.
  EXPECT_EQ(peers::ChatCallsFor(peer, u8"排队"), 3u);
}

// The day's file that _AppUnload wrote holds every question of the run, the refused ones included.
void CheckBudgetLedger(const peers::LocalPeer& peer, const std::vector<std::string>&) {
  // One of the four questions was asked; the budget stopped the other three before a request was
  // made.
  EXPECT_EQ(peer.RequestsTo(peers::kChatPath).size(), 1u);
  Bytes text;
  // Read after the child has ended, so the counts come from the file and not from memory.
  ASSERT_TRUE(sys::ReadFile(DataDirectory() + "统计/" + usage::DayFileName(usage::Today()), &text));
  usage::DayFile file;
  ASSERT_TRUE(usage::ParseDayFile(std::string(text.begin(), text.end()), &file)) << GbkToUtf8(text);
  const usage::Counts& c = file["10001"].groups["20001"];
  // Four questions are one answered and three refused, the two figures checked next.
  EXPECT_EQ(c.questions, 4);  // the last one counted after _AppEnd, written by _AppUnload
  EXPECT_EQ(c.answered, 1);
  EXPECT_EQ(c.refused_by[static_cast<int>(usage::Refusal::kBudget)], 3);
  EXPECT_GT(c.prompt_tokens, 0);
  EXPECT_GT(c.completion_tokens, 0);
}

// A second path on the same peer, so that RequestsTo can tell the two endpoints apart.
constexpr char kFallbackPath[] = "/fallback/v1/chat/completions";

void ServeFallbackChat(peers::LocalPeer* peer, const RunFiles&) {
  peers::ChatFaults faults;
  peers::PeerReply busy = peers::PeerReply::Text("<html>503 Service Unavailable</html>", 503);
  busy.content_type = "text/html";
  busy.headers.emplace_back("Retry-After", "0");
  faults.Script(u8"主坏了", {busy});
  // A refusal over content, not an outage: the check expects this question to stay away from the
  // fallback.
  faults.Script(u8"敏感", {peers::PeerReply::Json(
                             u8R"({"error":{"code":"data_inspection_failed","param":null,"message":"Input data may contain inappropriate content.","type":"data_inspection_failed"}})",
                             400)});
  faults.Serve(peer, peers::kChatPath, ChatAnswer);
  // The different prefix shows in the history which endpoint gave the answer.
  peer->ServeChat(kFallbackPath, [](const peers::ChatCall& call) { return u8"备答" + call.LastUserMessage(); });
}

void CheckFallbackAnswers(const peers::LocalPeer& peer, const std::vector<std::string>&) {
  // Both attempts at the main endpoint fail before the fallback is asked.
  EXPECT_EQ(peers::ChatCallsFor(peer, u8"主坏了"), 2u);
  const auto fallback = peer.RequestsTo(kFallbackPath);
  ASSERT_EQ(fallback.size(), 1u);  // only the busy one
  EXPECT_EQ(fallback[0].Header("Authorization"), "Bearer sk-fallback-key");
  EXPECT_EQ(peers::ParseChatCall(fallback[0]).LastUserMessage(), u8"主坏了");
  EXPECT_EQ(HistoryOf("30001"), u8R"({"role":"user","content":"主坏了"},{"role":"assistant","content":"备答主坏了"})");
  auto chat = peer.RequestsTo(peers::kChatPath);
  // Requests to both endpoints go into one list, so the rules for the body are checked on the
  // fallback as well.
  chat.insert(chat.end(), fallback.begin(), fallback.end());
  for (const peers::PeerRequest& r : chat) {
    SCOPED_TRACE(r.body);
    // The fallback without a model entry of its own asks the account's model.
    EXPECT_EQ(peers::ParseChatCall(r).model, "local-model");
    EXPECT_EQ(r.body.find("temperature"), std::string::npos);
    EXPECT_EQ(r.body.find("penalty"), std::string::npos);
    // Searched in the raw body, so the order of these members and their place right before
    // "messages" are checked too.
    EXPECT_NE(r.body.find(R"("response_format":{"type":"text"},"enable_thinking":false,"messages":)"), std::string::npos);
  }
}

class ScenarioTest : public ::testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Env("ZEVRIN_BUILD_DIR").empty()) << "ZEVRIN_BUILD_DIR is not set";
    // The two pictures are made from different arguments, so that size and hash in an expectation
    // tell which one was sent.
    png_ = peers::SamplePng(5, 8, 8);
    avatar_ = peers::SamplePng(9);
    ASSERT_TRUE(peer_.Start());
    peer_.ServeChat(peers::kChatPath,
                    [](const peers::ChatCall& call) { return u8"答" + call.LastUserMessage(); });
    const int newer = GetParam().newer_note_views;
    peer_.On("POST", peers::kNoteViewPath, [this, newer](const peers::PeerRequest&) {
      // The counter goes up before the comparison: with newer = 3 the third view still announces
      // 1.3.1 and the fourth does not.
      const bool announce_newer = ++note_views_ <= newer;
      return peers::PeerReply::Json(peers::NoteViewJson(
          announce_newer ? u8"最新版本首：1.3.1最新版本尾" : u8"最新版本首：1.1.6最新版本尾"));
    });
    peer_.ServeAvatar(avatar_);
    peer_.On("", "/weather", peers::PeerReply::Text(u8"晴"));
    // This and the next two replies hold "content" at the top, inside an object and inside an
    // array, the shapes a custom command's field may have to reach.
    peer_.On("", "/flat", peers::PeerReply::Json(u8R"({"content":"多云"})"));
    peer_.On("", "/nested", peers::PeerReply::Json(u8R"({"data":{"content":"小雨"}})"));
    peer_.On("", "/array", peers::PeerReply::Json(u8R"({"data":[{"content":"雪"}]})"));
    peer_.On("", "/img.png", peers::PeerReply::Png(png_));
    peer_.On("", "/video", peers::PeerReply::Json(R"({"data":{"link":"http://v.example/1.mp4"}})"));
  }

  // Lets a .settings or .expect line name values known only at run time, such as the peer's
  // address, and describe a picture by size and hash. The .jsonl lines do not pass through here;
  // hostsim gets that file as it is.
  std::string Placeholders(std::string text) const {
    text = Replace(text, "{peer}", peer_.Url());
    text = Replace(text, "{png_size}", std::to_string(png_.size()));
    text = Replace(text, "{png_fnv}", Fnv(png_));
    text = Replace(text, "{avatar_size}", std::to_string(avatar_.size()));
    return Replace(text, "{avatar_fnv}", Fnv(avatar_));
  }

  void WriteSettings(const std::string& utf8_lines) {
    // The common values are written first, so a line of the scenario's own settings can overwrite
    // one of them.
    WriteSetting(kDeploymentFile, kDeploySectionEndpoints, "1", peer_.Url(peers::kChatPath));
    WriteSetting(kDeploymentFile, kDeploySectionKeys, "1", "sk-scenario-key");
    WriteSetting(kDeploymentFile, kDeploySectionModels, "1", "local-model");
    WriteSetting(kDeploymentFile, kDeploySectionNotice, kDeployKeyNoticeLink, peer_.Url("/s/abcd1234"));
    WriteSetting(kDeploymentFile, kDeploySectionAvatar, kDeployKeyAvatarHost, peer_.Url());
    for (const std::string& line : Lines(utf8_lines)) {
      JsonDocument d;
      // Placeholders are filled in before the conversion, and the JSON is loaded as GBK, so the
      // values are written in the encoding the settings use.
      ASSERT_TRUE(d.Load(Utf8ToGbk(Placeholders(line)))) << line;
      WriteSetting(d.TextAt("file"), d.TextAt("section"), d.TextAt("key"), d.TextAt("value"));
    }
  }

  testing::TestDataDir dir_;
  peers::LocalPeer peer_;
  std::string png_, avatar_;
  std::atomic<int> note_views_{0};
};

TEST_P(ScenarioTest, RecordedHostCallsMatch) {
  const Scenario& s = GetParam();
  const std::string source = NativePath(Env("ZEVRIN_SOURCE_DIR")) + (OnWindows() ? "\\" : "/");
  const std::string base = source + "tests" + (OnWindows() ? "\\" : "/") + "scenarios" +
                           (OnWindows() ? "\\" : "/") + s.name;
  const std::string settings = ReadFile(base + ".settings");
  const std::vector<std::string> expected = Lines(ReadFile(base + ".expect"));
  // A wrong source directory would otherwise look like a scenario without settings or
  // expectations.
  ASSERT_FALSE(ReadFile(base + ".jsonl").empty()) << base;
  WriteSettings(settings);
  // Fixed before the hook runs, because ServeHistoryChat watches this file during the run.
  const std::string record = (dir_.path() / "record.jsonl").string();
  if (s.serve) s.serve(&peer_, RunFiles{base + ".jsonl", record});

  const std::string build = NativePath(Env("ZEVRIN_BUILD_DIR"));
  const std::string hostsim = build + (OnWindows() ? "\\hostsim.exe" : "/hostsim");
  std::string command = Quote(hostsim) + " --data-dir " + Quote(dir_.path().string()) +
                        " --record " + Quote(record) + " --scenario " + Quote(base + ".jsonl") +
                        " --account 10001:Bot --account 10002 --account 10003";
  // cmd.exe drops the outermost quotes of a line that starts with one. On POSIX the child's leak
  // check stays on, so anything the unload forgets fails the scenario.
  if (OnWindows()) command = "\"" + command + "\"";
  // Blocks until hostsim has ended, so the record and the plug-in's files are complete below. A
  // status other than 0 fails the test before any call is compared.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  std::vector<std::string> calls;  // GBK JSON lines of the watched operations
  for (const std::string& line : Lines(ReadFile(record))) {
    JsonDocument d;
    const std::string gbk = Utf8ToGbk(line);
    ASSERT_TRUE(d.Load(gbk)) << line;
    if (Watched(d.TextAt("op"))) calls.push_back(gbk);
  }
  std::string shown;
  for (const std::string& c : calls) shown += GbkToUtf8(c) + "\n";
  // Stops here on a different number, since the loop below pairs calls by position; the message
  // lists what was recorded.
  ASSERT_EQ(calls.size(), expected.size()) << "recorded calls:\n" << shown;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE("call " + std::to_string(i + 1) + ": " + GbkToUtf8(calls[i]));
    JsonDocument got, want;
    ASSERT_TRUE(got.Load(calls[i]));
    ASSERT_TRUE(want.Load(Utf8ToGbk(Placeholders(expected[i])))) << expected[i];
    // Only members named in the expectation are compared, so a line can leave out what varies
    // between runs. text_prefix and text_contains are not members of a call; they test part of its
    // "text".
    const int members = want.CountAt("");
    for (int m = 0; m < members; ++m) {
      const std::string name = want.NameAt("[" + std::to_string(m) + "]");
      if (name == "text_prefix") {
        EXPECT_TRUE(gbk::StartsWith(got.TextAt("text"), want.TextAt(name))) << expected[i];
      } else if (name == "text_contains") {
        EXPECT_NE(gbk::Find(got.TextAt("text"), want.TextAt(name)), std::string::npos) << expected[i];
      } else {
        EXPECT_EQ(testing::Gbk{got.ToText(name)}, testing::Gbk{want.ToText(name)}) << name;
      }
    }
  }
  // Reached after the calls were compared. A differing member does not prevent it, but a wrong
  // number of calls does.
  if (s.extra_checks) s.extra_checks(peer_, calls);
}

// The last argument names each test after its scenario, so a name must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Hostsim, ScenarioTest,
    ::testing::Values(
        Scenario{"group_rules", 0, nullptr}, Scenario{"private", 0, nullptr},
        Scenario{"custom_commands", 0,
                 [](const peers::LocalPeer& peer, const std::vector<std::string>&) {
                   // Without a field the address itself is fetched with "?" appended.
                   const auto direct = peer.RequestsTo("/img.png");
                   // Must stop here when empty, because front() on an empty list is undefined.
                   ASSERT_FALSE(direct.empty());
                   EXPECT_EQ(direct.front().target, "/img.png?");
                   EXPECT_EQ(peer.RequestsTo("/qzonelogo/10002/1/0").size(), 1u);
                 }},
        Scenario{"version_gate", 3,
                 [](const peers::LocalPeer& peer, const std::vector<std::string>&) {
                   // The start, two shut messages and the one that opens the gate; none after.
                   EXPECT_EQ(peer.RequestsTo(peers::kNoteViewPath).size(), 4u);
                 }},
        Scenario{"concurrent", 0,
                 [](const peers::LocalPeer& peer, const std::vector<std::string>&) {
                   // Three questions of one member at the same time: each is asked once, and the
                   // shared history must end up with all three pairs, none overwritten by another.
                   EXPECT_EQ(peer.RequestsTo(peers::kChatPath).size(), 3u);
                   Bytes history;
                   ASSERT_TRUE(sys::ReadFile(HistoryPath("20001", "30001"), &history));
                   std::size_t users = 0, answers = 0;
                   for (std::size_t at = 0; (at = history.find("\"role\":\"user\"", at)) != Bytes::npos; ++at)
                     ++users;
                   for (std::size_t at = 0; (at = history.find("\"role\":\"assistant\"", at)) != Bytes::npos; ++at)
                     ++answers;
                   EXPECT_EQ(users, 3u);
                   EXPECT_EQ(answers, 3u);
                 }},
        Scenario{"answers", 0, CheckTroubledAnswers, ServeTroubledChat},
        Scenario{"answers_history", 0, CheckHistoryAnswers, ServeHistoryChat},
        Scenario{"budget", 0, CheckBudgetLedger},
        Scenario{"fallback", 0, CheckFallbackAnswers, ServeFallbackChat}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zevrin
