// POSIX: there is no per-user protection store, so keys stay as the deployment wrote them; the
// file's permissions are what guard it.
#include "config/deployment.h"

namespace zevrin {

std::string RevealKey(const std::string& stored) { return stored; }
std::string ProtectKey(const std::string&) { return {}; }

}  // namespace zevrin
