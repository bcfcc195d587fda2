// Readable message texts: one pass over the text, character by character, so that a trail byte that
// equals '[', ']' or '@' never starts or ends a code.
#include "messaging/readable_question.h"

#include <mutex>
#include <unordered_map>

#include "formats/gbk_text.h"
#include "hostapi/host_api.h"
#include "system/system.h"

namespace zevrin {
namespace {

struct CodeKind {
  std::string_view name;
  const char* placeholder;
};

// The names as the host writes them, for what it delivers and what its upload operations return.
constexpr CodeKind kKinds[] = {
    {"pic", kPicturePlaceholder},       {"flashPic", kPicturePlaceholder},   {"picFile", kPicturePlaceholder},
    {"flashPicFile", kPicturePlaceholder}, {"picShow", kPicturePlaceholder}, {"Graffiti", kPicturePlaceholder},
    {"Face", kFacePlaceholder},         {"bigFace", kFacePlaceholder},       {"smallFace", kFacePlaceholder},
    {"Sticker", kFacePlaceholder},      {"Lottie", kFacePlaceholder},        {"SuperShow", kFacePlaceholder},
    {"limiShow", kFacePlaceholder},     {"Shoot", kFacePlaceholder},         {"Shake", kFacePlaceholder},
    {"Voi", kVoicePlaceholder},         {"Audio", kVoicePlaceholder},        {"AudioFile", kVoicePlaceholder},
    {"litleVideo", kVideoPlaceholder},  {"Reply", kReplyPlaceholder},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c); }

const char* PlaceholderOf(std::string_view name) {
  for (const CodeKind& k : kKinds)
    if (k.name == name) return k.placeholder;
  // The numbered face: "bq" and its number.
  if (name.size() > 2 && name.substr(0, 2) == "bq" && name.find_first_not_of("0123456789", 2) == std::string_view::npos)
    return kFacePlaceholder;
  return nullptr;
}

// The end (one past "]") of the code whose "[" is at `open`, brackets inside its fields balanced (a
// reply's quoted text may hold codes of its own); without a balanced end, the first "]"; npos when
// nothing closes it.
std::size_t CodeEnd(std::string_view t, std::size_t open) {
  int depth = 0;
  std::size_t first_close = std::string_view::npos;
  for (std::size_t i = open; i < t.size(); i += gbk::CharWidthAt(t, i)) {
    if (t[i] == '[') ++depth;
    if (t[i] != ']') continue;
    if (first_close == std::string_view::npos) first_close = i + 1;
    if (--depth == 0) return i + 1;
  }
  return first_close;
}

// "[@" and a number or "all", then "]": the number (or -1 for all) and the code's end.
bool ReadMention(std::string_view t, std::size_t open, std::int64_t* qq, std::size_t* end) {
  std::size_t i = open + 2;
  if (t.substr(i, 4) == "all]") {
    *qq = -1;
    *end = i + 4;
    return true;
  }
  const bool negative = i < t.size() && t[i] == '-';
  if (negative) ++i;
  const std::size_t digits = i;
  std::int64_t n = 0;
  while (i < t.size() && IsDigit(t[i]) && i - digits < 18) n = n * 10 + (t[i++] - '0');
  if (i == digits || i >= t.size() || t[i] != ']') return false;
  *qq = negative ? -n : n;
  *end = i + 1;
  return true;
}

}  // namespace

std::string ReadableText(std::string_view text, std::int64_t bot, const NicknameOf& nickname_of) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '[') {
      const std::size_t w = gbk::CharWidthAt(text, i);
      out.append(text.substr(i, w));
      i += w;
      continue;
    }
    std::int64_t qq = 0;
    std::size_t end = 0;
    if (text.substr(i, 2) == "[@" && ReadMention(text, i, &qq, &end)) {
      if (qq == -1) {
        out += kMentionAllText;
      } else if (qq == bot) {
        if (end < text.size() && text[end] == ' ') ++end;  // the blank the mention code carries
      } else {
        std::string name = nickname_of ? nickname_of(qq) : std::string();
        out += '@';
        out += name.empty() ? std::to_string(qq) : name;
      }
      i = end;
      continue;
    }
    std::size_t name_end = i + 1;
    while (name_end < text.size() && IsNameChar(text[name_end])) ++name_end;
    const char* placeholder = nullptr;
    if (name_end < text.size() && (text[name_end] == ',' || text[name_end] == ']'))
      placeholder = PlaceholderOf(text.substr(i + 1, name_end - i - 1));
    end = placeholder ? CodeEnd(text, i) : std::string_view::npos;
    if (end == std::string_view::npos) {
      out += '[';  // no code of ours: the bracket stays and what follows is read on
      ++i;
      continue;
    }
    out += placeholder;
    i = end;
  }
  return out;
}

namespace {

constexpr std::size_t kMostNicknames = 4096;
constexpr std::int64_t kNicknameKeepMs = 10 * 60 * 1000;  // a renamed member shows anew after this
constexpr std::size_t kNicknameChars = 32;

class Nicknames {
 public:
  std::string Of(std::int64_t qq) {
    const std::int64_t now = sys::SteadyMs();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = names_.find(qq);
      if (it != names_.end() && now - it->second.fetched_ms < kNicknameKeepMs) return it->second.name;
    }
    // Asked outside the lock: the host's call may take its time, other members need not wait.
    std::string name = Clean(Host().取昵称_从缓存(std::to_string(qq)));
    if (name.empty()) name = std::to_string(qq);
    std::lock_guard<std::mutex> lock(mutex_);
    if (names_.size() >= kMostNicknames) names_.clear();  // rebuilt from the host's cache as members speak
    names_[qq] = Entry{name, now};
    return name;
  }

  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    names_.clear();
  }

 private:
  // One line of bounded length: a name is shown inside other text.
  static std::string Clean(std::string_view name) {
    std::string out(gbk::HeadChars(name, kNicknameChars));
    for (char& c : out)
      if (c == '\r' || c == '\n' || c == '\t') c = ' ';  // never a trail byte: those are 0x40 and up
    return out;
  }

  struct Entry {
    std::string name;
    std::int64_t fetched_ms;
  };
  std::mutex mutex_;
  std::unordered_map<std::int64_t, Entry> names_;
};

Nicknames& TheNicknames() {
  static Nicknames names;
  return names;
}

}  // namespace

std::string ReadableText(std::string_view text, std::int64_t bot) {
  return ReadableText(text, bot, [](std::int64_t qq) { return MemberNickname(qq); });
}

std::string MemberNickname(std::int64_t qq) { return TheNicknames().Of(qq); }

void ForgetMemberNicknames() { TheNicknames().Clear(); }

}  // namespace zevrin
