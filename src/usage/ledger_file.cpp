// The ledger's day files: 统计/<年-月-日>.ini, a section per account, a key per group or endpoint and
// field, written whole and atomically, read back at start and for the days a snapshot asks about.
#include <algorithm>
#include <cstdio>
#include <string>

#include "config/paths.h"
#include "hostapi/host_api.h"
#include "system/system.h"
#include "usage/ledger_store.h"

namespace zevrin::usage {
namespace {

constexpr char kLedgerFolder[] = "统计/";
constexpr char kGroupPrefix[] = "群";
constexpr char kEndpointPrefix[] = "端点.";
constexpr char kFileSuffix[] = ".ini";
constexpr char kBadSuffix[] = ".bad";
// Days older than this stay on disk but leave memory once written.
constexpr Day kDaysInMemory = 40;
// Set on the writer's thread while it writes. The host may be called from its own threads only, so
// the writer says nothing: what would need a line (a failed write, a file that cannot be read or is
// damaged) is left as it is for the next write on a host thread, which says it.
thread_local bool t_on_writer = false;

constexpr char kFieldQuestions[] = "问题";
constexpr char kFieldAnswered[] = "回答";
constexpr char kFieldFailed[] = "失败";
constexpr char kFieldRefused[] = "拒绝";
constexpr char kFieldPrompt[] = "输入令牌";
constexpr char kFieldCompletion[] = "输出令牌";
constexpr char kFieldNoUsage[] = "无用量";
constexpr char kFieldLatency[] = "用时";
constexpr char kFieldFirstText[] = "首段用时";
constexpr char kFieldRequests[] = "请求";
constexpr char kSubSeparator[] = "-";  // 失败-网络错误, 拒绝-频率限制

// Group numbers and entry names may not hold the bytes that end a key or a part of it; models may
// hold anything but '=' and line ends. Every such byte is below 0x40, so never a GBK trail byte.
std::string Escape(std::string_view text, bool dots) {
  std::string out;
  // The byte must be unsigned. As a signed char, a GBK byte above 0x7F would be negative, pass the
  // <= 0x20 test and be escaped needlessly.
  for (unsigned char c : text) {
    // '%' is escaped too, or Unescape would take a literal one for an escape. With dots set, "a.b"
    // becomes "a%2Eb".
    if (c <= 0x20 || c == 0x7F || c == '%' || c == '=' || c == ';' || (dots && c == '.')) {
      // Room for '%', two hex digits and the terminating zero.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reverses Escape: "%2E" gives 2*16+14 = 46, a dot. On false, out may hold the part decoded so
// far, so callers must drop it.
bool Unescape(std::string_view text, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      *out += text[i];
      continue;
    }
    // Both digits must lie inside the text: for "a%4" the escape starts at 1 and 1+2 reaches the
    // size 3, so it is refused.
    if (i + 2 >= text.size()) return false;
    const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    *out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

// Accepts exactly one number per bucket, 18 in all, and leaves out untouched on failure. A file
// written with another number of buckets would therefore fail here and count as damaged.
bool ParseHistogram(std::string_view text, LatencyHistogram* out) {
  LatencyHistogram h;
  std::size_t i = 0;
  // The <= lets an empty last piece be looked at: after "1," start equals the size, and the empty
  // text is refused as a number. The loop ends when start has passed the size.
  for (std::size_t start = 0; start <= text.size(); ++i) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    if (i >= h.counts.size() || !ParseDecimal(text.substr(start, comma - start), &h.counts[i])) return false;
    start = comma + 1;
  }
  if (i != h.counts.size()) return false;
  *out = h;
  return true;
}

// Gives for example "群123.问题=5". The key must already be escaped, as nothing is escaped here.
void Line(std::string* out, std::string_view key, std::string_view field, std::int64_t value) {
  out->append(key).append(".").append(field).append("=").append(std::to_string(value)).append("\r\n");
}

void HistogramLine(std::string* out, std::string_view key, const LatencyHistogram& h,
                   std::string_view field = kFieldLatency) {
  if (h.Total() == 0) return;
  out->append(key).append(".").append(field).append("=");
  for (std::size_t i = 0; i < h.counts.size(); ++i) {
    if (i) out->append(",");
    out->append(std::to_string(h.counts[i]));
  }
  out->append("\r\n");
}

void FormatCounts(std::string* out, const std::string& key, const Counts& c) {
  Line(out, key, kFieldQuestions, c.questions);
  Line(out, key, kFieldAnswered, c.answered);
  Line(out, key, kFieldFailed, c.failed);
  Line(out, key, kFieldRefused, c.refused);
  for (int i = 0; i < kFailureKinds; ++i) {
    if (c.failed_by[i]) Line(out, key, std::string(kFieldFailed) + kSubSeparator + FailureKindName(i), c.failed_by[i]);
  }
  for (int i = 0; i < kRefusalKinds; ++i) {
    if (c.refused_by[i]) {
      Line(out, key, std::string(kFieldRefused) + kSubSeparator + RefusalName(static_cast<Refusal>(i)),
           c.refused_by[i]);
    }
  }
  Line(out, key, kFieldPrompt, c.prompt_tokens);
  Line(out, key, kFieldCompletion, c.completion_tokens);
  if (c.without_usage) Line(out, key, kFieldNoUsage, c.without_usage);
  HistogramLine(out, key, c.latency);
  HistogramLine(out, key, c.first_text, kFieldFirstText);
}

void FormatEndpoint(std::string* out, const std::string& key, const EndpointCounts& c) {
  Line(out, key, kFieldRequests, c.requests);
  Line(out, key, kFieldFailed, c.failures);
  Line(out, key, kFieldPrompt, c.prompt_tokens);
  Line(out, key, kFieldCompletion, c.completion_tokens);
  if (c.without_usage) Line(out, key, kFieldNoUsage, c.without_usage);
  HistogramLine(out, key, c.latency);
}

// One field of a group; false only for a value that is no number. Unknown fields are passed over.
bool SetGroupField(Counts* c, std::string_view field, std::string_view value) {
  if (field == kFieldLatency) return ParseHistogram(value, &c->latency);
  if (field == kFieldFirstText) return ParseHistogram(value, &c->first_text);
  std::int64_t v = 0;
  if (!ParseDecimal(value, &v)) return false;
  const std::string failed_sub = std::string(kFieldFailed) + kSubSeparator;
  const std::string refused_sub = std::string(kFieldRefused) + kSubSeparator;
  if (field == kFieldQuestions) c->questions = v;
  else if (field == kFieldAnswered) c->answered = v;
  else if (field == kFieldFailed) c->failed = v;
  else if (field == kFieldRefused) c->refused = v;
  else if (field == kFieldPrompt) c->prompt_tokens = v;
  else if (field == kFieldCompletion) c->completion_tokens = v;
  else if (field == kFieldNoUsage) c->without_usage = v;
  else if (field.substr(0, failed_sub.size()) == failed_sub) {
    for (int i = 0; i < kFailureKinds; ++i) {
      if (field.substr(failed_sub.size()) == FailureKindName(i)) c->failed_by[i] = v;
    }
  } else if (field.substr(0, refused_sub.size()) == refused_sub) {
    for (int i = 0; i < kRefusalKinds; ++i) {
      if (field.substr(refused_sub.size()) == RefusalName(static_cast<Refusal>(i))) c->refused_by[i] = v;
    }
  }
  return true;
}

bool SetEndpointField(EndpointCounts* c, std::string_view field, std::string_view value) {
  if (field == kFieldLatency) return ParseHistogram(value, &c->latency);
  std::int64_t v = 0;
  if (!ParseDecimal(value, &v)) return false;
  if (field == kFieldRequests) c->requests = v;
  else if (field == kFieldFailed) c->failures = v;
  else if (field == kFieldPrompt) c->prompt_tokens = v;
  else if (field == kFieldCompletion) c->completion_tokens = v;
  else if (field == kFieldNoUsage) c->without_usage = v;
  return true;
}

bool StartsWith(std::string_view text, std::string_view lead) { return text.substr(0, lead.size()) == lead; }

// The last dot ends the subject, and for an endpoint the first dot after the prefix ends the entry
// name. Entry names have their dots escaped while models keep theirs: "端点.接口2.m-1.5.请求" gives
// field 请求, entry 接口2 and model m-1.5. Unlike an unknown field, an unknown subject is an error.
bool ParseKey(std::string_view key, std::string_view value, DayData* day) {
  const std::size_t dot = key.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view field = key.substr(dot + 1);
  const std::string_view subject = key.substr(0, dot);
  if (StartsWith(subject, kEndpointPrefix)) {
    // sizeof counts the terminating zero, hence the -1. The length is in bytes, not characters.
    const std::string_view rest = subject.substr(sizeof kEndpointPrefix - 1);
    const std::size_t sep = rest.find('.');
    std::string entry, model;
    if (sep == std::string_view::npos || !Unescape(rest.substr(0, sep), &entry) ||
        !Unescape(rest.substr(sep + 1), &model)) {
      return false;
    }
    // The entry is created before its value is checked. That does no harm, as a false return makes
    // ParseDayFile discard everything it has built.
    return SetEndpointField(&day->endpoints[{entry, model}], field, value);
  }
  if (StartsWith(subject, kGroupPrefix)) {
    std::string group;
    if (!Unescape(subject.substr(sizeof kGroupPrefix - 1), &group) || group.empty()) return false;
    return SetGroupField(&day->groups[group], field, value);
  }
  return false;
}

}  // namespace

// Keeps total equal to the sum of the groups, so counts should come in through here. It leaves the
// changes counter alone: counts merged from a file do not by themselves mark the day as needing a
// write.
void DayData::AddGroup(std::string_view group, const Counts& counts) {
  auto it = groups.find(group);
  if (it == groups.end()) it = groups.emplace(std::string(group), Counts{}).first;
  it->second.Merge(counts);
  total.Merge(counts);
}

void DayData::AddEndpoint(std::string_view entry, std::string_view model, const EndpointCounts& counts) {
  endpoints[{std::string(entry), std::string(model)}].Merge(counts);
}

std::string FormatDayFile(Day day, const DayFile& accounts) {
  // The leading ';' makes the reader skip this title line.
  std::string out = "; ZevrinGPT 使用统计 " + DayText(day) + "\r\n";
  for (const auto& [account, data] : accounts) {
    if (data.Empty()) continue;
    out.append("[").append(Escape(account, false)).append("]\r\n");
    for (const auto& [group, counts] : data.groups) FormatCounts(&out, kGroupPrefix + Escape(group, true), counts);
    for (const auto& [key, counts] : data.endpoints) {
      // The entry's dots must be escaped and the model's need not be; ParseKey relies on this to
      // find where the entry ends.
      FormatEndpoint(&out, kEndpointPrefix + Escape(key.first, true) + "." + Escape(key.second, false), counts);
    }
    out.append("\r\n");
  }
  return out;
}

// All or nothing: out is set only after the last line was accepted, so one bad line rejects the
// file and leaves out as it was.
bool ParseDayFile(std::string_view text, DayFile* out) {
  DayFile file;
  DayData* section = nullptr;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    // A last line without a line end is still read.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      std::string account;
      // Fewer than three characters cannot hold a name between the brackets, so "[]" is refused.
      if (line.size() < 3 || line.back() != ']' || !Unescape(line.substr(1, line.size() - 2), &account)) return false;
      section = &file[account];
      continue;
    }
    const std::size_t eq = line.find('=');
    // The first '=' splits the line, which works because Escape turns any '=' inside a name into
    // %3D. A key line before the first section is an error.
    if (!section || eq == std::string_view::npos || !ParseKey(line.substr(0, eq), line.substr(eq + 1), section)) {
      return false;
    }
  }
  // ParseKey writes into the groups directly, past AddGroup, so the totals have to be summed up
  // here.
  for (auto& [account, data] : file) {
    for (const auto& [group, counts] : data.groups) data.total.Merge(counts);
  }
  *out = std::move(file);
  return true;
}

// Built on first use, which the language makes safe even when several threads arrive at once.
LedgerStore& Store() {
  static LedgerStore store;
  return store;
}

LedgerStore::LedgerStore() : writer_([this] { return NextWriteMs(); }, [this] { WriteFromWriter(); }) {}

LedgerStore::~LedgerStore() = default;

void LedgerStore::MarkPending() {
  if (!pending_.exchange(true, std::memory_order_acq_rel)) writer_.Wake();
}

std::int64_t LedgerStore::NextWriteMs() {
  if (!pending_.load(std::memory_order_acquire) || Directory().empty()) return -1;
  return last_flush_ms_.load() + interval_ms_.load();
}

void LedgerStore::WriteFromWriter() {
  t_on_writer = true;
  {
    std::lock_guard<std::mutex> lock(flush_mutex_);
    // Another thread may have written meanwhile: then the due time has moved on.
    if (sys::SteadyMs() - last_flush_ms_.load() >= interval_ms_.load()) FlushLocked();
  }
  t_on_writer = false;
}

void LedgerStore::SetFlushInterval(std::int64_t ms) {
  interval_ms_.store(ms > 0 ? ms : kFlushIntervalMs);
  writer_.Nudge();
}

void LedgerStore::NoteDay(Day day) {
  // The usual path takes no lock: the day was already noted. The acquire pairs with the release
  // below.
  if (last_noted_.load(std::memory_order_acquire) == day) return;
  std::lock_guard<std::mutex> lock(days_mutex_);
  // A day's first count reads its file first, so that a later read never adds the file twice.
  if (!known_days_.count(day)) LoadDayLocked(day);
  // Stored even if the file could not be read, so that counting does not try the file again on
  // each question. FlushLocked tries again before it writes that day.
  last_noted_.store(day, std::memory_order_release);
}

LedgerStore::AccountLedger& LedgerStore::Account(std::string_view account) {
  {
    std::shared_lock<std::shared_mutex> lock(accounts_mutex_);
    auto it = accounts_.find(account);
    if (it != accounts_.end()) return *it->second;
  }
  // Another thread may have added the account between the two locks, so the slot is looked at
  // again before a ledger is made. The returned reference outlives the lock: the ledger sits
  // behind its own pointer, and Reset clears its days but keeps the ledger.
  std::unique_lock<std::shared_mutex> lock(accounts_mutex_);
  auto& slot = accounts_[std::string(account)];
  if (!slot) slot = std::make_unique<AccountLedger>();
  return *slot;
}

LedgerStore::AccountLedger* LedgerStore::FindAccount(std::string_view account) {
  std::shared_lock<std::shared_mutex> lock(accounts_mutex_);
  auto it = accounts_.find(account);
  return it == accounts_.end() ? nullptr : it->second.get();
}

std::vector<std::pair<std::string, LedgerStore::AccountLedger*>> LedgerStore::Accounts() {
  std::shared_lock<std::shared_mutex> lock(accounts_mutex_);
  std::vector<std::pair<std::string, AccountLedger*>> all;
  for (auto& [name, ledger] : accounts_) all.emplace_back(name, ledger.get());
  return all;
}

std::string LedgerStore::Directory() const {
  std::lock_guard<std::mutex> lock(dir_mutex_);
  return dir_;
}

void LedgerStore::SetLog(std::function<void(std::string_view)> log) {
  std::lock_guard<std::mutex> lock(log_mutex_);
  log_ = std::move(log);
  log_set_ = true;
}

// The function is copied under the lock and called outside it, so it may itself call SetLog.
// Callers here can hold days_mutex_ or flush_mutex_, so a log function must not call back into
// loading or flushing.
void LedgerStore::Log(std::string_view line) {
  std::function<void(std::string_view)> log;
  bool set = false;
  {
    std::lock_guard<std::mutex> lock(log_mutex_);
    log = log_;
    set = log_set_;
  }
  if (!set) {
    Host().输出日志(line);
  } else if (log) {
    log(line);
  }
}

void LedgerStore::LoadDays(Day from, Day to) {
  std::lock_guard<std::mutex> lock(days_mutex_);
  for (Day d = from; d <= to; ++d) {
    if (known_days_.count(d)) continue;
    LoadDayLocked(d);
  }
}

void LedgerStore::LogNotNow(Day day, std::string_view line) {
  // insert reports true only when the day was not yet in the set, which gives one line per spell
  // of trouble. LoadDayLocked takes the day out again once it is read or set aside, so later
  // trouble is logged anew.
  if (unreadable_days_.insert(day).second) Log(line);
}

void LedgerStore::LoadDayLocked(Day day) {
  const std::string dir = Directory();
  if (dir.empty()) return;  // read once there is a directory
  const std::string path = dir + DayFileName(day);
  if (!sys::FileExists(path)) {
    known_days_.insert(day);
    return;
  }
  // A file that cannot be read now (another program holds it, no handle left) is neither damaged nor
  // written over: the day stays unread, to be tried again, and the log hears of it once.
  Bytes bytes;
  if (!sys::ReadFile(path, &bytes)) {
    if (t_on_writer) return;
    LogNotNow(day, "使用统计文件 " + DayFileName(day) + " 暂时无法读取，稍后重试");
    return;
  }
  DayFile file;
  if (!ParseDayFile(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &file)) {
    if (t_on_writer) return;  // set aside, with its line, by a host thread
    // Set aside rather than overwritten, beside any earlier one: the counts of that day start afresh.
    std::string bad = DayFileName(day) + kBadSuffix;
    for (int n = 2; sys::FileExists(dir + bad) && n < 100; ++n) {
      bad = DayFileName(day) + "." + std::to_string(n) + kBadSuffix;
    }
    if (!sys::MoveFileOver(path, dir + bad)) {
      LogNotNow(day, "使用统计文件 " + DayFileName(day) + " 已损坏，改名失败，稍后重试");
      return;
    }
    Log("使用统计文件 " + DayFileName(day) + " 已损坏，已改名为 " + bad + "，当日统计重新开始");
    unreadable_days_.erase(day);
    known_days_.insert(day);
    return;
  }
  unreadable_days_.erase(day);
  known_days_.insert(day);
  for (auto& [account, data] : file) {
    AccountLedger& a = Account(account);
    std::lock_guard<std::mutex> account_lock(a.mutex);
    DayData& d = a.days[day];
    // Anything counted meanwhile stays on top of what the file held, and gets written.
    for (const auto& [group, counts] : data.groups) d.AddGroup(group, counts);
    for (const auto& [key, counts] : data.endpoints) d.AddEndpoint(key.first, key.second, counts);
  }
}

void LedgerStore::RemoveOldFiles(const std::string& dir, Day today) {
  for (const std::string& name : sys::FileNames(dir)) {
    Day d = 0;
    if (name.size() < 10 || !ParseDayText(std::string_view(name).substr(0, 10), &d)) continue;
    const std::string_view rest = std::string_view(name).substr(10);
    // The shortest match, ".ini.bad", has 8 characters, its second dot belonging to both compared
    // parts; ".ini.2.bad" matches too. The size test comes first because size() - 4 would wrap
    // around on a shorter text.
    const bool bad = rest.size() >= 8 && rest.substr(0, 5) == ".ini." && rest.substr(rest.size() - 4) == kBadSuffix;
    if (rest != kFileSuffix && !bad) continue;
    // A file exactly 400 days old stays and one of 401 goes. A date in the future gives a negative
    // age and stays.
    if (today - d > kKeepDays) sys::RemoveFile(dir + name);
  }
}

void LedgerStore::Start(std::string_view data_directory) {
  std::lock_guard<std::mutex> flush_lock(flush_mutex_);
  if (!Directory().empty()) FlushLocked();
  {
    // Written days are read again from their files; what could not be written stays, to be written
    // later, rather than be read over.
    std::lock_guard<std::mutex> lock(days_mutex_);
    for (auto day = known_days_.begin(); day != known_days_.end();) {
      day = ForgetDayIfWrittenLocked(*day) ? known_days_.erase(day) : std::next(day);
    }
    last_noted_.store(INT32_MIN);
  }
  const std::string dir = std::string(data_directory) + kLedgerFolder;
  {
    std::lock_guard<std::mutex> lock(dir_mutex_);
    dir_ = dir;
  }
  sys::MakeDirectory(dir);
  const Day today = Today();
  RemoveOldFiles(dir, today);
  {
    std::lock_guard<std::mutex> lock(days_mutex_);
    if (!known_days_.count(today)) LoadDayLocked(today);
  }
  last_flush_ms_.store(sys::SteadyMs());
  // Counted before there was a directory: now the writer can write them.
  if (pending_.load()) writer_.Wake();
}

bool LedgerStore::Flush() {
  bool written = false;
  {
    std::lock_guard<std::mutex> lock(flush_mutex_);
    written = FlushLocked();
  }
  writer_.Nudge();  // a waiting writer sees that nothing is left and ends now, not at its due time
  return written;
}

void LedgerStore::FlushIfDue() {
  if (!pending_.load(std::memory_order_acquire)) return;
  if (sys::SteadyMs() - last_flush_ms_.load() < interval_ms_.load()) return;
  std::unique_lock<std::mutex> lock(flush_mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  FlushLocked();
}

bool LedgerStore::FlushLocked() {
  const std::string dir = Directory();
  if (dir.empty()) return false;
  pending_.store(false);
  last_flush_ms_.store(sys::SteadyMs());
  const auto accounts = Accounts();
  std::set<Day> dirty;
  for (auto& [name, a] : accounts) {
    std::lock_guard<std::mutex> lock(a->mutex);
    for (const auto& [day, data] : a->days) {
      if (data.changes != data.written) dirty.insert(day);
    }
  }
  bool all_written = true, all_read = true;
  for (Day day : dirty) {
    {
      // Counted before its file was read (before the first start, or while it could not be read):
      // the file goes under the counts, and a file not read is not written over.
      std::lock_guard<std::mutex> lock(days_mutex_);
      if (!known_days_.count(day)) LoadDayLocked(day);
      if (!known_days_.count(day)) {
        all_read = false;
        continue;
      }
    }
    DayFile file;
    for (auto& [name, a] : accounts) {
      std::lock_guard<std::mutex> lock(a->mutex);
      auto it = a->days.find(day);
      if (it != a->days.end()) file.emplace(name, it->second);
    }
    if (!sys::WriteFileAtomic(dir + DayFileName(day), FormatDayFile(day, file))) {
      all_written = false;
      continue;
    }
    for (auto& [name, a] : accounts) {
      auto copied = file.find(name);
      if (copied == file.end()) continue;
      std::lock_guard<std::mutex> lock(a->mutex);
      auto it = a->days.find(day);
      if (it != a->days.end()) it->second.written = copied->second.changes;
    }
  }
  if (!all_written || !all_read) MarkPending();  // tried again at the next chance
  if (!all_written) {
    // One line when writing starts to fail, not one a minute while it goes on failing.
    if (!failing_ && !t_on_writer) Log("使用统计写入失败，稍后重试：" + dir);
  }
  failing_ = !all_written && (failing_ || !t_on_writer);
  ForgetOldDaysLocked(Today());
  return all_written && all_read;
}

// The caller holds days_mutex_ and takes the day out of known_days_ on true. A day without counts
// also gives true.
bool LedgerStore::ForgetDayIfWrittenLocked(Day day) {
  // Every account's lock at once (in one order; nothing else holds two): no count can land between
  // the check and the erasing.
  const auto accounts = Accounts();
  std::vector<std::unique_lock<std::mutex>> locks;
  locks.reserve(accounts.size());
  for (auto& [name, a] : accounts) locks.emplace_back(a->mutex);
  // All accounts are checked before any is erased, because the file is read back as a whole:
  // dropping only some accounts would double the others on the next load.
  for (auto& [name, a] : accounts) {
    auto it = a->days.find(day);
    if (it != a->days.end() && it->second.changes != it->second.written) return false;
  }
  for (auto& [name, a] : accounts) a->days.erase(day);
  // Without this, NoteDay would take the day for loaded and new counts would pile up without their
  // file being read first.
  if (last_noted_.load() == day) last_noted_.store(INT32_MIN);
  return true;
}

void LedgerStore::ForgetOldDaysLocked(Day today) {
  std::lock_guard<std::mutex> lock(days_mutex_);
  // Stops at the first day that is recent enough, which relies on known_days_ running from oldest
  // to newest. A day 40 days back stays, one of 41 goes if written, and LoadDays can read it again
  // later.
  for (auto day = known_days_.begin(); day != known_days_.end() && *day < today - kDaysInMemory;) {
    day = ForgetDayIfWrittenLocked(*day) ? known_days_.erase(day) : std::next(day);
  }
}

void LedgerStore::Reset() {
  writer_.Stop();  // first, and outside the locks: a writer may be waiting for the flush lock
  std::lock_guard<std::mutex> flush_lock(flush_mutex_);
  std::lock_guard<std::mutex> lock(days_mutex_);
  known_days_.clear();
  unreadable_days_.clear();
  last_noted_.store(INT32_MIN);
  for (auto& [name, a] : Accounts()) {
    std::lock_guard<std::mutex> account_lock(a->mutex);
    a->days.clear();
  }
  {
    std::lock_guard<std::mutex> dir_lock(dir_mutex_);
    dir_.clear();
  }
  pending_.store(false);
  last_flush_ms_.store(0);
  interval_ms_.store(kFlushIntervalMs);
  std::lock_guard<std::mutex> log_lock(log_mutex_);
  log_ = {};
  log_set_ = false;
}

void StartLedger(std::string_view data_directory) { Store().Start(data_directory); }
bool FlushLedger() { return Store().Flush(); }
void FlushLedgerIfDue() { Store().FlushIfDue(); }
std::string LedgerDirectory() { return Store().Directory(); }
std::string DayFileName(Day d) { return DayText(d) + kFileSuffix; }
void SetLedgerLog(std::function<void(std::string_view)> log) { Store().SetLog(std::move(log)); }
void ResetLedgerForTest() { Store().Reset(); }
void SetLedgerFlushIntervalForTest(std::int64_t ms) { Store().SetFlushInterval(ms); }
bool LedgerWriterRunningForTest() { return Store().WriterRunning(); }

}  // namespace zevrin::usage
