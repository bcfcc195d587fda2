// The word filter: the list of 敏感词.txt, a matcher that folds case, full-width letters and small gaps
// of blanks and punctuation, and the [过滤] settings that say what happens to a question or an answer
// that matches. Portable: used by the pipelines and by the panel's editor.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zevrin::filter {

inline constexpr char kWordListFile[] = "敏感词.txt";
inline constexpr char kFilterSection[] = "过滤";
inline constexpr char kKeyQuestionFilter[] = "提问过滤";   // 开 (default) / 关
inline constexpr char kKeyAnswerFilter[] = "回答过滤";     // 替换 (default) / 拦截 / 关
inline constexpr char kKeyLinks[] = "链接处理";            // 保留 (default) / 去除
inline constexpr char kKeyBlockHint[] = "拦截提示";
inline constexpr char kAnswerReplace[] = "替换";
inline constexpr char kAnswerBlock[] = "拦截";
inline constexpr char kLinksKeep[] = "保留";
inline constexpr char kLinksRemove[] = "去除";
inline constexpr char kDefaultBlockHint[] = "这个问题我不能回答。";
inline constexpr char kLinkPlaceholder[] = "[链接已省略]";
inline constexpr std::size_t kMostEntries = 100000;
inline constexpr std::size_t kLongestEntryChars = 64;

enum class AnswerMode { kReplace, kBlock, kOff };

struct FilterSettings {
  bool filter_questions = true;
  AnswerMode answers = AnswerMode::kReplace;
  bool remove_links = false;
  std::string block_hint = kDefaultBlockHint;  // empty: nothing is sent
};

// [过滤] of 部署配置.ini, read at each use (cheap: the deployment file is kept by its stamp).
FilterSettings ReadFilterSettings();

// One match: bytes [begin, end) of the text, on character boundaries; `line` is the entry's line in
// the list's text (1-based), for the log.
struct WordMatch {
  std::size_t begin = 0;
  std::size_t end = 0;
  int line = 0;
};

// An immutable list with its automaton; one pass over a text finds every match.
class WordList {
 public:
  virtual ~WordList() = default;
  virtual std::size_t size() const = 0;
  // Matches left to right, the longest at each place first, none overlapping.
  virtual std::vector<WordMatch> FindAll(std::string_view gbk) const = 0;
  // The first match only (a question needs no more); false when none.
  virtual bool FindFirst(std::string_view gbk, WordMatch* match) const = 0;
};

// The list a text names (GBK, one entry a line; blank lines and lines starting with "#" ignored;
// lines past the limits are skipped). `skipped`, when given, counts the lines that were not taken.
std::shared_ptr<const WordList> BuildWordList(std::string_view gbk_text, std::size_t* skipped = nullptr);

// The data directory's 敏感词.txt as it stands, read again only when its stamp changes; an empty list
// when the file is missing; the last good list, with one log line, when it cannot be read.
std::shared_ptr<const WordList> CurrentWordList();

// Each matched span as "*", one per character.
std::string MaskMatches(std::string_view gbk, const WordList& list);
// Every http(s) URL and bare domain name with a common top-level domain as kLinkPlaceholder.
std::string RemoveLinks(std::string_view gbk);

// What the filter does to an answer: the text to send and store, or blocked (send the hint, store
// nothing).
struct AnswerVerdict {
  bool blocked = false;
  std::string text;
};
AnswerVerdict FilterAnswer(std::string_view gbk, const FilterSettings& settings, const WordList& list);

// The editor's part: the list file and the settings saved, each in one atomic write (敏感词.txt as GBK
// with CR LF, then [过滤] of 部署配置.ini in that file's own encoding). False with `error` naming the
// file and the system's reason when a write is refused ("无法写入文件：<path>\r\n原因：<reason>"; the
// list is written first, so a refused list leaves the settings as they were), or saying that the hint
// must be one line (nothing is written then).
bool SaveFilter(std::string_view list_text, const FilterSettings& settings, std::string* error);
// The list file's text as the editor shows it (decoded, CR LF); empty when there is none. A file that
// is there but cannot be read gives empty text too, with *unreadable set: saving over it would lose it.
std::string ReadWordListText(bool* unreadable = nullptr);

}  // namespace zevrin::filter
