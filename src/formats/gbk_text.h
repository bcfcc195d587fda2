// Byte-wise work on GBK text that never matches inside a double-byte character (lead 0x81-0xFE plus
// its trail byte, which may equal '\\', '[', ']', '{', '}' or '@'). Every subsystem uses these.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zevrin::gbk {

inline bool IsLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Bytes of the character at i: two for a lead byte with any byte after it, else one.
inline std::size_t CharWidthAt(std::string_view text, std::size_t i) {
  return IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
}

// Position of the first occurrence of `needle` that starts on a character boundary at or after `from`
// (itself a boundary); npos when absent. An empty needle is found at `from`.
std::size_t Find(std::string_view text, std::string_view needle, std::size_t from = 0);

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

bool StartsWith(std::string_view text, std::string_view prefix);

// Removes every ASCII blank (0x20) and every full-width blank (A1 A1), nothing else.
std::string RemoveSpaces(std::string_view text);

// Drops ASCII and full-width blanks from the front.
std::string TrimLeadingBlanks(std::string_view text);

// The text without its first `bytes` bytes (empty when it is shorter).
std::string CutPrefix(std::string_view text, std::size_t bytes);

// The longest beginning of the text of at most `bytes` bytes that ends between two characters.
std::string Head(std::string_view text, std::size_t bytes);

// Characters, a double-byte character counting as one.
std::size_t CharCount(std::string_view text);

// The first `chars` characters of the text (all of it when it has fewer).
std::string_view HeadChars(std::string_view text, std::size_t chars);

// Where `prefix` ends in the text when the text's blanks (as RemoveSpaces removes them) are not
// counted: so StartsWith(RemoveSpaces(text), prefix) holds exactly when this is not npos, and the text
// from there on is what follows the prefix with its own blanks kept.
std::size_t PrefixEndSkippingSpaces(std::string_view text, std::string_view prefix);

}  // namespace zevrin::gbk
