// POSIX: no per-user protection store; a saved key is stored as typed, guarded by the file's permissions.
#include "config/deployment_save.h"

namespace zevrin {

std::string StoredKeyForm(std::string_view plain) { return std::string(plain); }

}  // namespace zevrin
