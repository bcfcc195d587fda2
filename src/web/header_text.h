// Text rules of the one-call request: header completion, header-name rewriting and cookie texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zevrin::header_text {

std::string AsciiLower(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);
// Blanks and tabs off both ends.
std::string TrimBlanks(std::string_view text);
// Splits at CR LF; a text without CR LF is one line.
std::vector<std::string> SplitLines(std::string_view text);

// Appends the default headers whose "name:" the text lacks anywhere (letter case ignored).
std::string CompleteHeaders(std::string_view headers, std::string_view url, bool post, std::string_view agent);

// Drops lines without a colon and capitalises each hyphen-separated word of every name.
std::string NormaliseHeaderNames(std::string_view headers);

// Raw response headers without the status line and the closing blank line, joined by CR LF.
std::string HeaderLinesOnly(std::string_view raw_headers);

// The name=value pieces of the Set-Cookie lines that carry attributes, joined by "; ".
std::string CookiesFromHeaders(std::string_view raw_headers);

// Sent cookies merged into the received ones: newest value wins, "=deleted" pairs go, no repeats.
std::string MergeCookies(std::string_view sent, std::string_view received);

}  // namespace zevrin::header_text
