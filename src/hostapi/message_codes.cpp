// The mention code.
#include "hostapi/message_codes.h"

namespace zevrin {

std::string MentionCode(std::int64_t qq, bool trailing_blank) {
  return "[@" + std::to_string(qq) + (trailing_blank ? "] " : "]");
}

}  // namespace zevrin
