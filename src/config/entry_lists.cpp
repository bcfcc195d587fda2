// Entry lists: loading from multi-line settings and resolving entry names.
#include "config/entry_lists.h"

#include <mutex>

#include "formats/gbk_text.h"

namespace zevrin {
namespace {

std::shared_ptr<const JsonDocument> EmptyList() {
  auto doc = std::make_shared<JsonDocument>();
  doc->Create();
  return doc;
}

struct Lists {
  std::mutex mutex;
  std::shared_ptr<const JsonDocument> lists[3] = {EmptyList(), EmptyList(), EmptyList()};
};

Lists& Shared() {
  // Destroyed with the library: the host unloads it only when no export is running.
  static Lists lists;
  return lists;
}

int Index(EntryListKind kind) { return static_cast<int>(kind); }

// The entry number of a name that is exactly word + 1..10 in plain decimal, else 0. Names come from
// INI files and are checked before they reach a JSON path, so no path syntax can ride along.
int EntryNumber(std::string_view name, std::string_view word) {
  if (!gbk::StartsWith(name, word)) return 0;
  std::string_view digits = name.substr(word.size());
  if (digits == "10") return 10;
  if (digits.size() == 1 && digits[0] >= '1' && digits[0] <= '9') return digits[0] - '0';
  return 0;
}

}  // namespace

const char* EntryWord(EntryListKind kind) {
  switch (kind) {
    case EntryListKind::kEndpoint: return "接口";
    case EntryListKind::kKey: return "密钥";
    case EntryListKind::kModel: return "对话模型";
  }
  return "";
}

void LoadEntryList(JsonDocument& list, std::string_view word, std::string_view text) {
  list.Create();
  if (text.empty()) return;
  std::size_t pos = 0;
  for (int i = 1; i <= kMaxEntries; ++i) {
    std::size_t end = text.find("\r\n", pos);  // CR and LF are below 0x40: never trail bytes
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    list.SetText(std::string(word) + std::to_string(i), line);
    if (end == std::string_view::npos) break;
    pos = end + 2;
  }
}

void FillEntryList(EntryListKind kind, std::string_view text) {
  auto doc = std::make_shared<JsonDocument>();
  LoadEntryList(*doc, EntryWord(kind), text);
  Lists& l = Shared();
  std::lock_guard<std::mutex> lock(l.mutex);
  l.lists[Index(kind)] = std::move(doc);
}

void ClearEntryLists() {
  Lists& l = Shared();
  std::lock_guard<std::mutex> lock(l.mutex);
  for (auto& d : l.lists) d = EmptyList();
}

std::shared_ptr<const JsonDocument> EntryListSnapshot(EntryListKind kind) {
  Lists& l = Shared();
  std::lock_guard<std::mutex> lock(l.mutex);
  return l.lists[Index(kind)];
}

std::string ResolveEntry(EntryListKind kind, std::string_view name) {
  int n = EntryNumber(name, EntryWord(kind));
  if (n == 0) return {};
  auto list = EntryListSnapshot(kind);
  if (n > list->CountAt("")) return {};
  return list->TextAt(std::string(EntryWord(kind)) + std::to_string(n));
}

int EntryCount(EntryListKind kind) { return EntryListSnapshot(kind)->CountAt(""); }

}  // namespace zevrin
