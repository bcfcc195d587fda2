// Windows: a key saved from the panel is stored protected for the current user, or not at all.
#include "config/deployment.h"
#include "config/deployment_save.h"

namespace zevrin {

std::string StoredKeyForm(std::string_view plain) { return ProtectKey(std::string(plain)); }

}  // namespace zevrin
