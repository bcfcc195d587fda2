// Win32 variant of the GBK step: the code-page functions with code page 936.
#include <windows.h>

#include "formats/codec.h"
#include "formats/codec_charsets.h"

namespace zevrin {
namespace {

UINT CodePageOf(const std::string& name, CharsetKind kind) {
  switch (kind) {
    case CharsetKind::kUtf8: return CP_UTF8;
    case CharsetKind::kGbk: return 936;
    case CharsetKind::kUtf16Le: return 1200;
    case CharsetKind::kOther: break;
  }
  std::string n;
  for (char c : name) n.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  if (n == "big5") return 950;
  if (n == "shift_jis" || n == "shift-jis") return 932;
  if (n == "gb18030") return 54936;
  if (n == "iso-8859-1" || n == "latin1") return 28591;
  if (n == "windows-1252") return 1252;
  if (n == "us-ascii" || n == "ascii") return 20127;
  if (n == "euc-kr") return 51949;
  return 0;
}

std::u16string Decode(std::string_view bytes, UINT cp) {
  if (bytes.empty()) return {};
  if (cp == 1200) {
    std::u16string s;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
      s.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                        (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return s;
  }
  int n = MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return {};
  std::u16string out(static_cast<std::size_t>(n), u'\0');
  MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()),
                      reinterpret_cast<wchar_t*>(&out[0]), n);
  return out;
}

Bytes Encode(std::u16string_view text, UINT cp) {
  if (text.empty()) return {};
  if (cp == 1200) {
    Bytes b;
    for (char16_t c : text) {
      b.push_back(static_cast<char>(c & 0xFF));
      b.push_back(static_cast<char>(c >> 8));
    }
    return b;
  }
  const wchar_t* w = reinterpret_cast<const wchar_t*>(text.data());
  int n = WideCharToMultiByte(cp, 0, w, static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  Bytes out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(cp, 0, w, static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

}  // namespace

std::u16string GbkToUtf16(std::string_view gbk) { return Decode(gbk, 936); }

std::string Utf16ToGbk(std::u16string_view utf16) { return Encode(utf16, 936); }

Bytes RecodeBytes(std::string_view bytes, std::string_view from, std::string_view to, std::size_t start) {
  std::string from_name(from.empty() ? "UTF-8" : from);
  std::string to_name(to.empty() ? "GBK" : to);
  UINT fcp = CodePageOf(from_name, ClassifyCharset(from_name));
  UINT tcp = CodePageOf(to_name, ClassifyCharset(to_name));
  if (!fcp || !tcp) return {};
  Bytes out = Encode(Decode(bytes, fcp), tcp);
  if (start >= out.size()) return {};
  return out.substr(start);
}

}  // namespace zevrin
