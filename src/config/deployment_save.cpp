// The entry lists written into the deployment file, section by section, through the INI store.
#include "config/deployment_save.h"

#include "config/deployment.h"
#include "config/ini_store.h"

namespace zevrin {
namespace {

bool WriteSection(std::string_view path, std::string_view section, const std::vector<std::string>& values) {
  bool ok = true;
  for (int i = 1; i <= kMaxEntries; ++i) {
    const std::string number = std::to_string(i);
    if (i <= static_cast<int>(values.size()))
      ok = WriteValue(path, section, number, values[i - 1]) && ok;
    else
      DeleteKey(path, section, number);  // a missing key is no failure
  }
  return ok;
}

}  // namespace

bool SaveDeploymentEntryLists(std::string_view path, const EntryValueLists& lists) {
  // Seal every key first: a failure then leaves the file untouched rather than half written.
  std::vector<std::string> stored;
  for (const std::string& key : lists[static_cast<int>(EntryListKind::kKey)]) {
    std::string form = StoredKeyForm(key);
    if (form.empty() && !key.empty()) return false;
    stored.push_back(std::move(form));
  }
  bool ok = WriteSection(path, kDeploySectionEndpoints, lists[static_cast<int>(EntryListKind::kEndpoint)]);
  ok = WriteSection(path, kDeploySectionKeys, stored) && ok;
  ok = WriteSection(path, kDeploySectionModels, lists[static_cast<int>(EntryListKind::kModel)]) && ok;
  for (std::string& s : stored) s.assign(s.size(), '\0');
  return ok;
}

}  // namespace zevrin
