// POSIX: there is no per-user protection store, so keys stay as the deployment wrote them; the
// file's permissions are what guard it.
#include "config/deployment.h"
#include "config/deployment_save.h"

namespace zevrin {

std::string RevealKey(std::string_view, std::string_view, const std::string& stored) { return stored; }

std::string StoredKeyForm(std::string_view plain) { return std::string(plain); }

}  // namespace zevrin
