// Writing the entry lists back to 部署配置.ini, as the panel's 接口管理 saves them.
#pragma once

#include <string>
#include <string_view>

#include "config/deployment.h"
#include "config/entry_lists.h"

namespace zevrin {

// One whole-file save that keeps the file's encoding: sections [接口], [密钥] and [对话模型] get
// exactly keys 1..n in list order, so that the next start reads back these lists; the file's other
// sections and lines stay. An empty model list leaves [对话模型] without keys, which a start reads as
// the built-in models. Keys are stored as a start leaves them (protected on Windows). False, with the
// file untouched, when a key cannot be protected or the save failed. Each of `more` (the [对话]
// settings, the models' parameters) gets exactly its keys in the same save, so that a refusal leaves
// none of them half written.
bool SaveDeploymentEntryLists(std::string_view path, const EntryValueLists& lists,
                              std::vector<DeploymentSection> more = {});

// Platform part: the text a key is stored as. Windows: kProtectedKeyPrefix + Base64 of the key
// sealed by DPAPI for the current user, empty when sealing fails; POSIX: the key as it is.
std::string StoredKeyForm(std::string_view plain);

}  // namespace zevrin
