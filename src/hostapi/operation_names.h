// The host's operation names in its own order, through which the registration requests operations.
#pragma once

namespace zevrin {

inline constexpr int kOperationNameCount = 372;
extern const char* const kOperationNames[kOperationNameCount];

}  // namespace zevrin
