// Names of the character sets that the codec converts without the platform's help.
#include "formats/codec_charsets.h"

#include <cctype>

namespace zevrin {

CharsetKind ClassifyCharset(const std::string& name) {
  std::string n;
  for (char c : name)
    if (c != '-' && c != '_') n.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (n == "utf8") return CharsetKind::kUtf8;
  if (n == "gbk" || n == "cp936" || n == "gb2312" || n == "windows936" || n == "x-gbk") return CharsetKind::kGbk;
  if (n == "utf16le" || n == "unicode" || n == "utf16") return CharsetKind::kUtf16Le;
  return CharsetKind::kOther;
}

}  // namespace zevrin
