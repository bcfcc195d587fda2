// History shortening on the stored text itself. Every quote inside a content is escaped, so the
// separator ,{"role": can only stand between two objects.
#include "conversation/history_trim.h"

#include "formats/gbk_text.h"

namespace zevrin {
namespace {

constexpr std::string_view kSeparator = ",{\"role\":";
constexpr std::string_view kUserStart = "{\"role\":\"user\"";

// The history from object `index` on.
std::string From(std::string_view history, const std::vector<std::size_t>& starts, std::size_t index) {
  if (index >= starts.size()) return {};
  return std::string(history.substr(starts[index]));
}

}  // namespace

std::vector<std::size_t> HistoryObjectStarts(std::string_view history) {
  std::vector<std::size_t> starts;
  if (history.empty()) return starts;
  starts.push_back(0);
  for (std::size_t at = gbk::Find(history, kSeparator); at != std::string_view::npos;
       at = gbk::Find(history, kSeparator, at + 1)) {
    starts.push_back(at + 1);
  }
  return starts;
}

std::size_t KeepLastPairsStart(std::string_view history, int pairs) {
  if (pairs <= 0) return 0;
  const std::vector<std::size_t> starts = HistoryObjectStarts(history);
  const std::size_t keep = 2 * static_cast<std::size_t>(pairs);
  if (starts.size() <= keep) return 0;
  std::size_t first = starts.size() - keep;
  // A file edited by hand may be out of step; a kept part never opens with an answer.
  while (first < starts.size() && history.substr(starts[first], kUserStart.size()) != kUserStart) ++first;
  return first < starts.size() ? starts[first] : history.size();
}

std::string KeepLastPairs(std::string_view history, int pairs) {
  return std::string(history.substr(KeepLastPairsStart(history, pairs)));
}

std::string DropOldestHalf(std::string_view history) {
  const std::vector<std::size_t> starts = HistoryObjectStarts(history);
  const std::size_t pairs = (starts.size() + 1) / 2;
  const std::size_t dropped = (pairs + 1) / 2;
  return From(history, starts, 2 * dropped);
}

}  // namespace zevrin
