// Code page 936 as two lookup tables, built once by the platform variant from its own converter, and
// the walk over them that the JSON reader and writer share with the POSIX codec.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zevrin {

// decode[b] for a single byte b, decode[lead << 8 | trail] for a lead byte (0x81-0xFE) and any
// non-NUL byte after it; '?' where code page 936 has no character.
const char16_t* GbkDecodeTable();
// encode[unit]: the GBK code of a UTF-16 unit, below 0x100 for one byte; '?' where GBK has none.
const std::uint16_t* GbkEncodeTable();

inline bool IsGbkLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Appends the UTF-16 of GBK bytes: a lead byte takes the next byte with it unless that is NUL or
// missing (then the lead alone is '?').
void AppendGbkAsUtf16(std::string_view gbk, std::u16string& out);
// UTF-16 units that AppendGbkAsUtf16 makes of the bytes.
std::size_t GbkUnitCount(std::string_view gbk);
// Appends the GBK of UTF-16 text; a surrogate pair (one character beyond GBK) becomes one '?'.
void AppendUtf16AsGbk(std::u16string_view text, std::string& out);
// AppendUtf16AsGbk(Utf8ToUtf16(utf8)) in one pass.
void AppendUtf8AsGbk(std::string_view utf8, std::string& out);

}  // namespace zevrin
