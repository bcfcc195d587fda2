// A group's recent talk, kept in memory only: what members said there and what the bot sent, for
// the context of the next question in that group.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zevrin {

inline constexpr char kGroupContextHead[] = "以下是群里最近的聊天记录：";
inline constexpr std::size_t kTalkTextChars = 200;   // each text is cut to this many characters
inline constexpr std::size_t kTalkLinesPerGroup = 64;  // the most lines asked for (50) and room for the asker's
inline constexpr std::uint64_t kTalkMemoryLimit = 16u << 20;

struct TalkLine;

// What a question's context is made of.
struct ContextRequest {
  std::int64_t group = 0;
  std::int64_t asker = 0;
  std::uint64_t question = 0;  // the line of the question itself (Heard's id): left out, and marked as
                               // one of the asker's questions for later contexts
  int count = 0;               // the most lines
  int minutes = 30;            // how far back they may lie
};

// Every group's ring of lines under a lock of its own shard; all groups together within a memory
// limit, the group heard from least recently dropped first. Times are Unix seconds.
class GroupTalk {
 public:
  GroupTalk();
  ~GroupTalk();
  GroupTalk(const GroupTalk&) = delete;
  GroupTalk& operator=(const GroupTalk&) = delete;

  // A member's message (readable text): the line's id, never 0.
  std::uint64_t Heard(std::int64_t group, std::int64_t sender, std::string_view nickname, std::string_view text,
                      std::int64_t at);
  // A message the bot sent; `to_member` is the member it answers (0: none).
  void Said(std::int64_t group, std::int64_t bot, std::string_view nickname, std::string_view text,
            std::int64_t to_member, std::int64_t at);

  // The text of the context message: kGroupContextHead and, one per line, "[昵称 HH:MM] text" for the
  // group's last `count` lines of the last `minutes` before `now`, oldest first, without the asker's
  // earlier questions and the bot's answers to the asker; empty when no line is left. HH:MM is the
  // local time, `utc_offset_s` ahead of UTC.
  std::string Context(const ContextRequest& request, std::int64_t now, int utc_offset_s);

  // Everything goes (the plug-in stops).
  void Clear();
  void SetMemoryLimit(std::uint64_t bytes);
  std::uint64_t MemoryUsed() const;
  std::size_t GroupCount() const;

  struct Shard;

 private:
  std::uint64_t Add(std::int64_t group, TalkLine line);
  void DropWhileOverLimit();

  Shard* shards_;
  std::atomic<std::uint64_t> used_{0};
  std::atomic<std::uint64_t> limit_{kTalkMemoryLimit};
  std::atomic<std::uint64_t> sequence_{0};  // line ids, and the order in which groups were heard
};

// The process's recent talk.
GroupTalk& RecentGroupTalk();

// The clock the talk's times come from: Unix seconds and the local offset from UTC. Tests replace it
// (an empty function restores the system's).
struct TalkClock {
  std::function<std::int64_t()> now;
  std::function<int()> utc_offset_s;
};
std::int64_t TalkNow();
int TalkUtcOffset();
void SetTalkClockForTest(TalkClock clock);

}  // namespace zevrin
