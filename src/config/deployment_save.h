// Writing the entry lists back to 部署配置.ini, as the panel's 接口管理 saves them.
#pragma once

#include <string>
#include <string_view>

#include "config/entry_lists.h"

namespace zevrin {

// Sections [接口], [密钥] and [对话模型] get keys 1..n in list order and lose the numbers after n, so
// that the next start reads back exactly these lists; the file's other sections and keys stay. An
// empty model list leaves [对话模型] without keys, which a start reads as the built-in models. Keys
// are stored as a start leaves them (protected on Windows). False when a key cannot be protected
// (nothing is written then) or a write failed.
bool SaveDeploymentEntryLists(std::string_view path, const EntryValueLists& lists);

// Platform part: the text a key is stored as. Windows: kProtectedKeyPrefix + Base64 of the key
// sealed by DPAPI for the current user, empty when sealing fails; POSIX: the key as it is.
std::string StoredKeyForm(std::string_view plain);

}  // namespace zevrin
