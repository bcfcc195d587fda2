// Header and cookie text rules of the one-call request. Every separator used here (CR, LF, ':',
// ';', '=', '-') lies below 0x40 and so can never be the trail byte of a GBK character.
#include "web/header_text.h"

#include <algorithm>

#include "formats/gbk_text.h"

namespace zevrin::header_text {

namespace {

// Edits header and cookie text by cutting it into pieces, changing or filtering them, and joining
// them again. SplitAt and Join serve lines, hyphenated name words and cookie pairs alike, so empty
// pieces matter to their callers. The functions work on their arguments alone and keep nothing
// between calls. Letter case is folded for A to Z only, whatever the locale.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool ContainsNoCase(std::string_view text, std::string_view needle) {
  // Lower-casing keeps lead bytes (all above 0x80) where they are, so character boundaries hold.
  return gbk::Find(AsciiLower(text), AsciiLower(needle)) != std::string::npos;
}

// Gives at least one piece, even for an empty text, and neighbouring separators give empty ones:
// "a--b" at "-" gives "a", "" and "b". The separator must not be empty, or `from` would stand
// still and the loop would not end.
std::vector<std::string> SplitAt(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  for (;;) {
    std::size_t hit = text.find(separator, from);
    if (hit == std::string_view::npos) {
      pieces.emplace_back(text.substr(from));
      return pieces;
    }
    pieces.emplace_back(text.substr(from, hit - from));
    from = hit + separator.size();
  }
}

std::string Join(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i) out += separator;
    out += pieces[i];
  }
  return out;
}

std::vector<std::string> CookiePairs(std::string_view text) {
  std::string trimmed = TrimBlanks(text);
  // After trimming, a closing ";" has no blank behind it and would stay stuck to the last value.
  // With one added, "a=1; b=2;" splits into "a=1", "b=2" and an empty piece, dropped below.
  if (!trimmed.empty() && trimmed.back() == ';') trimmed += ' ';
  std::vector<std::string> pairs;
  for (std::string& pair : SplitAt(trimmed, "; ")) {
    if (!pair.empty()) pairs.push_back(std::move(pair));
  }
  return pairs;
}

// A pair without "=" is its own name: `find` gives npos and `substr` takes it whole.
std::string CookieName(std::string_view pair) { return TrimBlanks(pair.substr(0, pair.find('='))); }

}  // namespace

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::string TrimBlanks(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return std::string(text.substr(begin, end - begin));
}

std::vector<std::string> SplitLines(std::string_view text) { return SplitAt(text, "\r\n"); }

std::string CompleteHeaders(std::string_view headers, std::string_view url, bool post, std::string_view agent) {
  std::string out(headers);
  // Each test looks at `headers`, not at the growing `out`, so text added from `url` cannot pass
  // for a header. With empty `headers` the result starts with CR LF; NormaliseHeaderNames drops
  // the empty line this makes.
  if (!ContainsNoCase(headers, "Accept:")) out += "\r\nAccept: */*";
  if (!ContainsNoCase(headers, "Referer:")) out += "\r\nReferer: " + std::string(url);
  if (!ContainsNoCase(headers, "Accept-Language:")) out += "\r\nAccept-Language: zh-cn";
  if (!ContainsNoCase(headers, "User-Agent:")) out += "\r\nUser-Agent: " + std::string(agent);
  if (post && !ContainsNoCase(headers, "Content-Type:")) {
    out += "\r\nContent-Type: application/x-www-form-urlencoded";
  }
  return out;
}

std::string NormaliseHeaderNames(std::string_view headers) {
  std::vector<std::string> lines;
  for (const std::string& line : SplitLines(headers)) {
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Only the name is split, so hyphens in the value stay out of it: "content-type: x-y" becomes
    // "Content-Type: x-y". Letters after the first of a word keep their case.
    std::vector<std::string> words = SplitAt(std::string_view(line).substr(0, colon), "-");
    for (std::string& word : words) {
      if (!word.empty()) word[0] = UpperAscii(word[0]);
    }
    lines.push_back(Join(words, "-") + line.substr(colon));
  }
  return Join(lines, "\r\n");
}

std::string HeaderLinesOnly(std::string_view raw_headers) {
  std::vector<std::string> lines;
  bool first = true;
  for (std::string& line : SplitLines(raw_headers)) {
    if (first) {
      first = false;
      if (line.compare(0, 5, "HTTP/") == 0) continue;
    }
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return Join(lines, "\r\n");
}

std::string CookiesFromHeaders(std::string_view raw_headers) {
  std::vector<std::string> pieces;
  for (const std::string& line : SplitLines(raw_headers)) {
    // The 11 bytes are "set-cookie:". In "Set-Cookie: id=7; Path=/" the ";" is at 16, so bytes 11
    // to 15 trim to "id=7".
    if (line.size() < 11 || !EqualsNoCase(std::string_view(line).substr(0, 11), "set-cookie:")) continue;
    std::size_t semicolon = line.find(';', 11);
    if (semicolon == std::string::npos) continue;
    pieces.push_back(TrimBlanks(std::string_view(line).substr(11, semicolon - 11)));
  }
  return Join(pieces, "; ");
}

std::string MergeCookies(std::string_view sent, std::string_view received) {
  // Received pairs go in first and block sent ones of the same name; "=deleted" pairs are filtered
  // only after that. Sent "a=1; b=2" with received "a=deleted; c=3" gives "c=3; b=2"; filtering
  // earlier would let the old a=1 back in.
  std::vector<std::string> merged = CookiePairs(received);
  std::vector<std::string> received_names;
  for (const std::string& pair : merged) received_names.push_back(CookieName(pair));
  for (const std::string& pair : CookiePairs(sent)) {
    std::string name = CookieName(pair);
    if (std::find(received_names.begin(), received_names.end(), name) == received_names.end()) {
      merged.push_back(pair);
    }
  }
  std::vector<std::string> result;
  for (std::string& pair : merged) {
    if (pair.size() >= 8 && pair.compare(pair.size() - 8, 8, "=deleted") == 0) continue;
    if (std::find(result.begin(), result.end(), pair) != result.end()) continue;
    result.push_back(std::move(pair));
  }
  return Join(result, "; ");
}

}  // namespace zevrin::header_text
