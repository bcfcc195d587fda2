// The daily budget of an account: 每日令牌上限 against today's tokens of the ledger.
#include <map>
#include <mutex>

#include "config/answer_settings.h"
#include "config/settings.h"
#include "usage/ledger.h"

namespace zevrin::usage {
namespace {

std::mutex g_refusal_mutex;
std::map<std::string, Day, std::less<>> g_last_refusal_day;

}  // namespace

std::int64_t ReadDailyTokenLimit(std::string_view account) {
  std::int64_t limit = 0;
  return ParseDecimal(ReadSetting(kAccountConfigFile, account, kKeyDailyTokenLimit, ""), &limit) ? limit : 0;
}

bool WriteDailyTokenLimit(std::string_view account, std::int64_t limit) {
  if (limit <= 0) {
    // An absent key is the same as 0; deleting a key that is not there is no failure.
    if (ReadSetting(kAccountConfigFile, account, kKeyDailyTokenLimit, "").empty()) return true;
    return DeleteSettingKey(kAccountConfigFile, account, kKeyDailyTokenLimit);
  }
  return WriteSetting(kAccountConfigFile, account, kKeyDailyTokenLimit, std::to_string(limit));
}

bool BudgetReached(std::string_view account) {
  const std::int64_t limit = ReadDailyTokenLimit(account);
  return limit > 0 && TokensToday(account) >= limit;
}

bool FirstBudgetRefusalToday(std::string_view account) {
  const Day today = Today();
  std::lock_guard<std::mutex> lock(g_refusal_mutex);
  auto it = g_last_refusal_day.find(account);
  if (it == g_last_refusal_day.end()) {
    g_last_refusal_day.emplace(std::string(account), today);
    return true;
  }
  if (it->second == today) return false;
  it->second = today;
  return true;
}

std::string ReadBudgetHint() { return ReadDialogueValue(kKeyBudgetHint, kDefaultBudgetHint); }

}  // namespace zevrin::usage
