// The entry lists written into the deployment file in one whole-file save that keeps its encoding.
#include "config/deployment_save.h"

#include "config/answer_settings.h"
#include "config/deployment.h"

namespace zevrin {
namespace {

DeploymentSection Numbered(const char* name, const std::vector<std::string>& values) {
  DeploymentSection section{name, {}};
  for (std::size_t i = 0; i < values.size() && i < static_cast<std::size_t>(kMaxEntries); ++i)
    section.keys.push_back({std::to_string(i + 1), values[i]});
  return section;
}

}  // namespace

bool SaveDeploymentEntryLists(std::string_view path, const EntryValueLists& lists,
                              std::vector<DeploymentSection> more) {
  // Seal every key first: a failure then leaves the file untouched.
  std::vector<std::string> stored;
  for (const std::string& key : lists[static_cast<int>(EntryListKind::kKey)]) {
    std::string form = StoredKeyForm(key);
    if (form.empty() && !key.empty()) return false;
    stored.push_back(std::move(form));
  }
  std::vector<DeploymentSection> sections = {
      Numbered(kDeploySectionEndpoints, lists[static_cast<int>(EntryListKind::kEndpoint)]),
      Numbered(kDeploySectionKeys, stored),
      Numbered(kDeploySectionModels, lists[static_cast<int>(EntryListKind::kModel)])};
  for (DeploymentSection& section : more) sections.push_back(std::move(section));
  const bool ok = SaveDeploymentSectionsAt(path, sections);
  for (auto& key : sections[1].keys) key.value.assign(key.value.size(), '\0');
  for (std::string& s : stored) s.assign(s.size(), '\0');
  return ok;
}

}  // namespace zevrin
