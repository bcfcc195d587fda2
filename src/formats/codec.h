// Text conversions at the system's edges: GBK (code page 936) inside, UTF-8 and UTF-16 outside.
// The GBK <-> UTF-16 step is the platform variant (iconv on POSIX, the code-page functions on Win32).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zevrin {

// A counted byte string that may hold NUL bytes.
using Bytes = std::string;

// Converts between two character sets; an empty source means "UTF-8", an empty target "GBK". The
// result starts at byte `start` of the converted bytes. Characters the target cannot hold become "?".
// Unknown sets or a failed conversion give empty bytes.
Bytes RecodeBytes(std::string_view bytes, std::string_view from = {}, std::string_view to = {},
                  std::size_t start = 0);

// UTF-8 to GBK; the text ends at the first NUL; characters outside GBK become "?".
std::string Utf8ToGbk(std::string_view utf8);
std::string GbkToUtf8(std::string_view gbk);

std::u16string GbkToUtf16(std::string_view gbk);
std::string Utf16ToGbk(std::u16string_view utf16);

// Portable UTF-8 <-> UTF-16; malformed input becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace zevrin
