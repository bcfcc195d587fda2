// The groups' recent talk: rings of lines in shards, a memory count over all of them, and the
// context text of a question.
#include "conversation/group_talk.h"

#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "formats/gbk_text.h"
#include "system/system.h"

namespace zevrin {

struct TalkLine {
  std::uint64_t id = 0;
  std::int64_t at = 0;
  std::int64_t sender = 0;
  std::int64_t to_member = 0;  // a bot's line: the member it answered
  bool from_bot = false;
  bool asked = false;  // a member's line that went to the model as a question (it is in the history)
  std::string nickname;
  std::string text;
};

namespace {

constexpr std::size_t kShards = 16;
constexpr std::size_t kNicknameChars = 32;
// What the bookkeeping around a group and a heap block costs, roughly: hash and list nodes, the
// allocator's header.
constexpr std::uint64_t kGroupOverhead = 160;
constexpr std::uint64_t kBlockOverhead = 24;  // with the rounding to 16 bytes, at least what glibc takes

struct Group {
  std::vector<TalkLine> lines;  // a ring once full: `next` is the oldest
  std::size_t next = 0;
  std::uint64_t heap = 0;  // the lines' own text blocks
  std::uint64_t bytes = 0;
  std::uint64_t heard = 0;  // the id of its newest line
  std::list<std::int64_t>::iterator place;
};

std::uint64_t HeapBytes(const std::string& s) {
  static const std::size_t kInline = std::string().capacity();
  return s.capacity() > kInline ? s.capacity() + 1 + kBlockOverhead : 0;
}

std::uint64_t GroupBytes(const Group& g) {
  return kGroupOverhead + g.heap + (g.lines.capacity() ? g.lines.capacity() * sizeof(TalkLine) + kBlockOverhead : 0);
}

// One line of at most `chars` characters: a line break inside would read as another member's line.
std::string OneLine(std::string_view text, std::size_t chars) {
  std::string out;
  out.reserve(text.size() < 2 * chars ? text.size() : 2 * chars);
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size() && n < chars; ++n) {
    const char c = text[i];
    if (c == '\r' || c == '\n' || c == '\t') {  // never a trail byte (those are 0x40 and up)
      out.push_back(' ');
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    const std::size_t w = gbk::CharWidthAt(text, i);
    out.append(text, i, w);
    i += w;
  }
  out.shrink_to_fit();
  return out;
}

void AppendClock(std::string& out, std::int64_t at, int utc_offset_s) {
  constexpr std::int64_t kDay = 86400;
  const std::int64_t second = ((at + utc_offset_s) % kDay + kDay) % kDay;
  const int hour = static_cast<int>(second / 3600), minute = static_cast<int>(second % 3600 / 60);
  out.push_back(static_cast<char>('0' + hour / 10));
  out.push_back(static_cast<char>('0' + hour % 10));
  out.push_back(':');
  out.push_back(static_cast<char>('0' + minute / 10));
  out.push_back(static_cast<char>('0' + minute % 10));
}

}  // namespace

struct GroupTalk::Shard {
  std::mutex mutex;
  std::unordered_map<std::int64_t, Group> groups;
  std::list<std::int64_t> order;  // most recently heard first
};

namespace {

GroupTalk::Shard& ShardOf(GroupTalk::Shard* shards, std::int64_t group) {
  return shards[static_cast<std::uint64_t>(group) % kShards];
}

}  // namespace

GroupTalk::GroupTalk() : shards_(new Shard[kShards]) {}
GroupTalk::~GroupTalk() { delete[] shards_; }

std::uint64_t GroupTalk::Add(std::int64_t group, TalkLine line) {
  Shard& s = ShardOf(shards_, group);
  std::uint64_t id = 0;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    auto [it, fresh] = s.groups.try_emplace(group);
    Group& g = it->second;
    if (fresh) {
      s.order.push_front(group);
      g.place = s.order.begin();
    } else {
      s.order.splice(s.order.begin(), s.order, g.place);
    }
    id = line.id = ++sequence_;
    g.heard = id;
    g.heap += HeapBytes(line.text) + HeapBytes(line.nickname);
    if (g.lines.size() < kTalkLinesPerGroup) {
      g.lines.push_back(std::move(line));
    } else {
      TalkLine& oldest = g.lines[g.next];
      g.heap -= HeapBytes(oldest.text) + HeapBytes(oldest.nickname);
      oldest = std::move(line);
      g.next = (g.next + 1) % kTalkLinesPerGroup;
    }
    const std::uint64_t bytes = GroupBytes(g);
    used_ += bytes;
    used_ -= g.bytes;
    g.bytes = bytes;
  }
  if (used_.load() > limit_.load()) DropWhileOverLimit();
  return id;
}

// The oldest-heard group across the shards goes, one at a time; shards are locked one by one, never two.
void GroupTalk::DropWhileOverLimit() {
  for (int guard = 0; used_.load() > limit_.load() && guard < 1 << 20; ++guard) {
    std::size_t oldest_shard = kShards;
    std::uint64_t oldest_heard = 0;
    for (std::size_t i = 0; i < kShards; ++i) {
      std::lock_guard<std::mutex> lock(shards_[i].mutex);
      if (shards_[i].order.empty()) continue;
      const std::uint64_t heard = shards_[i].groups.at(shards_[i].order.back()).heard;
      if (oldest_shard == kShards || heard < oldest_heard) {
        oldest_shard = i;
        oldest_heard = heard;
      }
    }
    if (oldest_shard == kShards) return;
    Shard& s = shards_[oldest_shard];
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.order.empty()) continue;
    auto it = s.groups.find(s.order.back());
    if (it->second.heard != oldest_heard) continue;  // heard again meanwhile: look once more
    used_ -= it->second.bytes;
    s.order.pop_back();
    s.groups.erase(it);
  }
}

std::uint64_t GroupTalk::Heard(std::int64_t group, std::int64_t sender, std::string_view nickname,
                               std::string_view text, std::int64_t at) {
  TalkLine line;
  line.at = at;
  line.sender = sender;
  line.nickname = OneLine(nickname, kNicknameChars);
  line.text = OneLine(text, kTalkTextChars);
  return Add(group, std::move(line));
}

void GroupTalk::Said(std::int64_t group, std::int64_t bot, std::string_view nickname, std::string_view text,
                     std::int64_t to_member, std::int64_t at) {
  TalkLine line;
  line.at = at;
  line.sender = bot;
  line.to_member = to_member;
  line.from_bot = true;
  line.nickname = OneLine(nickname, kNicknameChars);
  line.text = OneLine(text, kTalkTextChars);
  Add(group, std::move(line));
}

std::string GroupTalk::Context(const ContextRequest& r, std::int64_t now, int utc_offset_s) {
  if (r.count <= 0) return {};
  Shard& s = ShardOf(shards_, r.group);
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.groups.find(r.group);
  if (it == s.groups.end()) return {};
  std::vector<TalkLine>& lines = it->second.lines;
  const std::size_t size = lines.size();
  const std::size_t oldest = size < kTalkLinesPerGroup ? 0 : it->second.next;
  const std::int64_t since = now - static_cast<std::int64_t>(r.minutes) * 60;
  std::vector<const TalkLine*> picked;  // newest first
  for (std::size_t k = 0; k < size && picked.size() < static_cast<std::size_t>(r.count); ++k) {
    const TalkLine& line = lines[(oldest + size - 1 - k) % size];
    if (line.id == r.question) continue;  // sent on its own, and stored in the history
    if (line.at < since) continue;  // not a stop: a clock set back leaves newer lines behind older ones
    if (line.from_bot ? line.to_member == r.asker : (line.asked && line.sender == r.asker)) continue;
    picked.push_back(&line);
  }
  // Marked for later contexts, wherever it lies (behind the lines taken, when others spoke meanwhile).
  for (TalkLine& line : lines)
    if (line.id == r.question) line.asked = true;
  if (picked.empty()) return {};
  std::string out = kGroupContextHead;
  for (auto p = picked.rbegin(); p != picked.rend(); ++p) {
    out += "\n[";
    out += (*p)->nickname;
    out.push_back(' ');
    AppendClock(out, (*p)->at, utc_offset_s);
    out += "] ";
    out += (*p)->text;
  }
  return out;
}

void GroupTalk::Clear() {
  for (std::size_t i = 0; i < kShards; ++i) {
    Shard& s = shards_[i];
    std::lock_guard<std::mutex> lock(s.mutex);
    for (const auto& [group, g] : s.groups) used_ -= g.bytes;
    s.groups.clear();
    s.order.clear();
  }
}

void GroupTalk::SetMemoryLimit(std::uint64_t bytes) {
  limit_ = bytes;
  DropWhileOverLimit();
}

std::uint64_t GroupTalk::MemoryUsed() const { return used_.load(); }

std::size_t GroupTalk::GroupCount() const {
  std::size_t n = 0;
  for (std::size_t i = 0; i < kShards; ++i) {
    std::lock_guard<std::mutex> lock(shards_[i].mutex);
    n += shards_[i].groups.size();
  }
  return n;
}

GroupTalk& RecentGroupTalk() {
  static GroupTalk talk;
  return talk;
}

namespace {

std::mutex g_clock_mutex;
std::shared_ptr<const TalkClock> g_clock;  // null: the system's
std::atomic<bool> g_clock_replaced{false};  // every recorded message asks: no lock unless a test set one

std::shared_ptr<const TalkClock> TestClock() {
  if (!g_clock_replaced.load(std::memory_order_acquire)) return nullptr;
  std::lock_guard<std::mutex> lock(g_clock_mutex);
  return g_clock;
}

}  // namespace

std::int64_t TalkNow() {
  if (auto clock = TestClock(); clock && clock->now) return clock->now();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int TalkUtcOffset() {
  if (auto clock = TestClock(); clock && clock->utc_offset_s) return clock->utc_offset_s();
  // The local clock against UTC's, both read now: the difference, to the minute, is the offset.
  const sys::LocalTime local = sys::LocalTimeNow();
  const std::int64_t utc = TalkNow() % 86400;
  std::int64_t offset = local.hour * 3600 + local.minute * 60 + local.second - utc;
  if (offset > 14 * 3600) offset -= 86400;
  if (offset < -12 * 3600) offset += 86400;
  offset = (offset >= 0 ? offset + 30 : offset - 30) / 60 * 60;
  return static_cast<int>(offset);
}

void SetTalkClockForTest(TalkClock clock) {
  std::lock_guard<std::mutex> lock(g_clock_mutex);
  g_clock = (clock.now || clock.utc_offset_s) ? std::make_shared<const TalkClock>(std::move(clock)) : nullptr;
  g_clock_replaced.store(g_clock != nullptr, std::memory_order_release);
}

}  // namespace zevrin
