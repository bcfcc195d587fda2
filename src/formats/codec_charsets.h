// Character-set names as the stream object knows them, sorted into the kinds the codec handles itself.
#pragma once

#include <string>

namespace zevrin {

enum class CharsetKind { kUtf8, kGbk, kUtf16Le, kOther };

CharsetKind ClassifyCharset(const std::string& name);
bool CharsetKnownToIconv(const std::string& name);  // POSIX variant only

}  // namespace zevrin
