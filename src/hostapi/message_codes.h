// The host's bracket codes inside message texts; the system builds only the mention code.
#pragma once

#include <cstdint>
#include <string>

namespace zevrin {

// "[@" number "]", or "] " in place of "]" when `trailing_blank` is set.
std::string MentionCode(std::int64_t qq, bool trailing_blank);

}  // namespace zevrin
