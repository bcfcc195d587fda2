// The three process-wide entry lists (endpoints, keys, models): JSON objects mapping "接口1" … to
// values. _AppStart fills them and the panel's 接口管理 replaces them while message threads read, so
// the three lists form one immutable snapshot replaced whole under a lock: a reader that resolves an
// endpoint, a key and a model together never mixes a new endpoint with an old key.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/json.h"

namespace zevrin {

inline constexpr int kMaxEntries = 10;

enum class EntryListKind { kEndpoint, kKey, kModel };
inline constexpr EntryListKind kEntryListKinds[] = {EntryListKind::kEndpoint, EntryListKind::kKey,
                                                    EntryListKind::kModel};

// "接口", "密钥" or "对话模型": the word that entry names of the list begin with.
const char* EntryWord(EntryListKind kind);
// word + number, e.g. "密钥3".
std::string EntryName(EntryListKind kind, int number);

// Lines 1..10 of a CR LF separated text, untrimmed; an empty text has none.
std::vector<std::string> EntryLines(std::string_view text);
// Empties the list and stores line i (1..10) of the CR LF separated text under word + i, untrimmed.
void LoadEntryList(JsonDocument& list, std::string_view word, std::string_view text);

// One state of all three lists.
class EntryListSet {
 public:
  EntryListSet();
  const JsonDocument& List(EntryListKind kind) const { return *lists_[Index(kind)]; }
  // The value of an entry name in its list; a name the list does not hold gives the empty text.
  std::string Resolve(EntryListKind kind, std::string_view name) const;
  int Count(EntryListKind kind) const;
  // The values in entry order.
  std::vector<std::string> Values(EntryListKind kind) const;

 private:
  friend class EntryListsWriter;
  static int Index(EntryListKind kind) { return static_cast<int>(kind); }
  std::array<std::shared_ptr<const JsonDocument>, 3> lists_;
};

// The values of the three lists, indexed by EntryListKind.
using EntryValueLists = std::array<std::vector<std::string>, 3>;

// The current state (never null); keep it for every lookup that belongs together.
std::shared_ptr<const EntryListSet> EntryListsSnapshot();
// Replaces all three lists at once; entries after the tenth are dropped.
void ReplaceEntryLists(const EntryValueLists& values);
// Replaces one process-wide list with the lines of `text`, the other two staying as they are.
void FillEntryList(EntryListKind kind, std::string_view text);
// Empties all three (the state before the first start).
void ClearEntryLists();

// Lookups on the current state, each taking its own snapshot.
std::string ResolveEntry(EntryListKind kind, std::string_view name);
int EntryCount(EntryListKind kind);

}  // namespace zevrin
