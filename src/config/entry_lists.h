// The three process-wide entry lists (endpoints, keys, models): JSON objects mapping "接口1" … to
// values. _AppStart refills them while message threads may read, so each list is an immutable
// snapshot replaced whole under a lock.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "formats/json.h"

namespace zevrin {

inline constexpr int kMaxEntries = 10;

enum class EntryListKind { kEndpoint, kKey, kModel };

// "接口", "密钥" or "对话模型": the word that entry names of the list begin with.
const char* EntryWord(EntryListKind kind);

// Empties the list and stores line i (1..10) of the CR LF separated text under word + i, untrimmed.
void LoadEntryList(JsonDocument& list, std::string_view word, std::string_view text);

// Replaces one process-wide list with the lines of `text`.
void FillEntryList(EntryListKind kind, std::string_view text);
// Empties all three (the state before the first start).
void ClearEntryLists();

// The value of an entry name in its list; a name the list does not hold gives the empty text.
std::string ResolveEntry(EntryListKind kind, std::string_view name);
int EntryCount(EntryListKind kind);

// The current list itself, for readers that walk it; never null.
std::shared_ptr<const JsonDocument> EntryListSnapshot(EntryListKind kind);

}  // namespace zevrin
