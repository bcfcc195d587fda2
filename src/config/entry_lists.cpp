// Entry lists: loading from multi-line settings, resolving entry names, and the shared snapshot.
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

// Builds new states; the only code that sets an EntryListSet's lists.
class EntryListsWriter {
 public:
  static std::shared_ptr<const EntryListSet> With(const EntryListSet& base, EntryListKind kind,
                                                  std::shared_ptr<const JsonDocument> list) {
    auto set = std::make_shared<EntryListSet>(base);
    set->lists_[EntryListSet::Index(kind)] = std::move(list);
    return set;
  }

  struct Shared {
    std::mutex mutex;
    std::shared_ptr<const EntryListSet> set = std::make_shared<const EntryListSet>();
  };
  static Shared& Get() {
    // Destroyed with the library: the host unloads it only when no export is running.
    static Shared shared;
    return shared;
  }
  static void Swap(std::shared_ptr<const EntryListSet> fresh) {
    Shared& s = Get();
    std::lock_guard<std::mutex> lock(s.mutex);
    // `fresh` outlives the guard, so the old state is freed after the lock is released.
    s.set.swap(fresh);
  }
};

EntryListSet::EntryListSet() : lists_{EmptyList(), EmptyList(), EmptyList()} {}

std::string EntryListSet::Resolve(EntryListKind kind, std::string_view name) const {
  int n = EntryNumber(name, EntryWord(kind));
  if (n == 0 || n > Count(kind)) return {};
  return List(kind).TextAt(EntryName(kind, n));
}

int EntryListSet::Count(EntryListKind kind) const { return List(kind).CountAt(""); }

std::vector<std::string> EntryListSet::Values(EntryListKind kind) const {
  std::vector<std::string> values;
  const int n = Count(kind);
  for (int i = 1; i <= n; ++i) values.push_back(List(kind).TextAt(EntryName(kind, i)));
  return values;
}

const char* EntryWord(EntryListKind kind) {
  switch (kind) {
    case EntryListKind::kEndpoint: return "接口";
    case EntryListKind::kKey: return "密钥";
    case EntryListKind::kModel: return "对话模型";
  }
  return "";
}

std::string EntryName(EntryListKind kind, int number) { return EntryWord(kind) + std::to_string(number); }

std::vector<std::string> EntryLines(std::string_view text) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  std::size_t pos = 0;
  for (int i = 1; i <= kMaxEntries; ++i) {
    std::size_t end = text.find("\r\n", pos);  // CR and LF are below 0x40: never trail bytes
    lines.emplace_back(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    if (end == std::string_view::npos) break;
    pos = end + 2;
  }
  return lines;
}

void LoadEntryList(JsonDocument& list, std::string_view word, std::string_view text) {
  list.Create();
  const std::vector<std::string> lines = EntryLines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) list.SetText(std::string(word) + std::to_string(i + 1), lines[i]);
}

std::shared_ptr<const EntryListSet> EntryListsSnapshot() {
  auto& s = EntryListsWriter::Get();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.set;
}

void ReplaceEntryLists(const EntryValueLists& values) {
  std::shared_ptr<const EntryListSet> set = std::make_shared<const EntryListSet>();
  for (EntryListKind kind : kEntryListKinds) {
    auto doc = std::make_shared<JsonDocument>();
    doc->Create();
    const auto& v = values[static_cast<int>(kind)];
    for (std::size_t i = 0; i < v.size() && i < static_cast<std::size_t>(kMaxEntries); ++i)
      doc->SetText(EntryName(kind, static_cast<int>(i) + 1), v[i]);
    set = EntryListsWriter::With(*set, kind, std::move(doc));
  }
  EntryListsWriter::Swap(std::move(set));
}

void FillEntryList(EntryListKind kind, std::string_view text) {
  auto doc = std::make_shared<JsonDocument>();
  LoadEntryList(*doc, EntryWord(kind), text);
  auto& s = EntryListsWriter::Get();
  std::shared_ptr<const EntryListSet> fresh;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    fresh = EntryListsWriter::With(*s.set, kind, std::move(doc));
    s.set.swap(fresh);
  }
}

void ClearEntryLists() { EntryListsWriter::Swap(std::make_shared<const EntryListSet>()); }

std::string ResolveEntry(EntryListKind kind, std::string_view name) {
  return EntryListsSnapshot()->Resolve(kind, name);
}

int EntryCount(EntryListKind kind) { return EntryListsSnapshot()->Count(kind); }

}  // namespace zevrin
