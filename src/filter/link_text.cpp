// Links held back from an answer: every http(s) URL, e-mail address and bare domain name with a
// common top-level domain becomes one placeholder. ASCII only, read character by character, so a
// GBK trail byte is never taken for part of a link.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "filter/word_filter.h"
#include "formats/gbk_text.h"

namespace zevrin::filter {
namespace {

// Top-level domains that links in answers use, spam sites' favourites included; short words that
// end English sentences written without a blank ("so", "to", "in", "it", "is") are left out.
constexpr std::array<std::string_view, 62> kCommonTlds = {
    "com",  "cn",   "net",    "org",  "io",    "xyz",   "top",   "me",   "cc",   "info", "co",
    "biz",  "tv",   "ai",     "app",  "dev",   "site",  "online", "club", "vip",  "shop", "store",
    "tech", "ltd",  "wang",   "link", "live",  "asia",  "mobi",  "cloud", "fun", "icu",  "work",
    "life", "edu",  "gov",    "ink",  "xin",   "space", "website", "us",  "uk",   "jp",   "kr",
    "hk",   "tw",   "ru",     "de",   "fr",    "eu",    "ca",    "au",   "sg",   "ws",   "gg",
    "ly",   "fm",   "tk",     "pw",   "ren",   "pro",   "mo"};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool IsLabelChar(char c) { return IsAlnum(c) || c == '-'; }
bool IsLocalPartChar(char c) {
  return IsAlnum(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
}
// What an address may hold after its host: printable ASCII but quotes and angle brackets.
bool IsUrlChar(char c) {
  return c > 0x20 && c < 0x7F && c != '"' && c != '\'' && c != '<' && c != '>' && c != '`';
}

bool IsCommonTld(std::string_view label) {
  if (label.size() < 2 || label.size() > 7) return false;
  std::string lower;
  for (char c : label) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    lower.push_back(Lower(c));
  }
  for (std::string_view t : kCommonTlds)
    if (t == lower) return true;
  return false;
}

bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (Lower(text[at + k]) != word[k]) return false;
  return true;
}

// The end of a run of URL characters from `at`, without the punctuation that closes the sentence
// around it (a bracket stays when the address opened it).
std::size_t UrlEnd(std::string_view t, std::size_t from, std::size_t at) {
  std::size_t end = at;
  while (end < t.size() && IsUrlChar(t[end])) ++end;
  for (;;) {
    if (end <= from) return end;
    const char c = t[end - 1];
    if (c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?') {
      --end;
      continue;
    }
    if (c == ')' || c == ']' || c == '}') {
      const char open = c == ')' ? '(' : c == ']' ? '[' : '{';
      int depth = 0;
      for (std::size_t k = from; k < end; ++k) depth += t[k] == open ? 1 : t[k] == c ? -1 : 0;
      if (depth < 0) {
        --end;
        continue;
      }
    }
    return end;
  }
}

// A domain name at `at`: labels joined by dots, the last a common top-level domain, then an optional
// port and path. *run_end is where the labels end either way (no later start inside them can do better).
std::size_t DomainEnd(std::string_view t, std::size_t at, std::size_t* run_end) {
  std::size_t i = at;
  std::size_t labels = 0;
  std::size_t last_label = at;
  while (i < t.size() && IsLabelChar(t[i])) {
    last_label = i;
    while (i < t.size() && IsLabelChar(t[i])) ++i;
    ++labels;
    if (i + 1 < t.size() && t[i] == '.' && IsLabelChar(t[i + 1])) {
      ++i;
      continue;
    }
    break;
  }
  *run_end = i;
  if (labels < 2 || !IsCommonTld(t.substr(last_label, i - last_label))) return at;
  // Glued to more of a word (user_name.com_x): not a name on its own.
  if (i < t.size() && (t[i] == '_' || t[i] == '@')) return at;
  if (i < t.size() && (t[i] == ':' || t[i] == '/' || t[i] == '?' || t[i] == '#')) return UrlEnd(t, at, i);
  return i;
}

}  // namespace

std::string RemoveLinks(std::string_view gbk) {
  std::string out;
  std::size_t copied = 0;  // text before this is in `out`
  char prev = ' ';         // the character before i when it was ASCII; a double-byte one reads as a blank
  for (std::size_t i = 0; i < gbk.size();) {
    const std::size_t width = gbk::CharWidthAt(gbk, i);
    if (width == 2 || static_cast<unsigned char>(gbk[i]) >= 0x80) {
      prev = ' ';
      i += width;
      continue;
    }
    std::size_t end = i;
    std::size_t skip_to = i + 1;
    if (StartsWithNoCase(gbk, i, "http://") || StartsWithNoCase(gbk, i, "https://")) {
      const std::size_t host = i + (Lower(gbk[i + 4]) == 's' ? 8 : 7);
      end = UrlEnd(gbk, i, host);
      if (end == host) end = i;  // a scheme alone
    } else if (IsAlnum(gbk[i]) && !IsLabelChar(prev) && prev != '_' && prev != '@') {
      std::size_t run_end = i;
      // An e-mail address goes whole: its local part first.
      std::size_t j = i;
      while (j < gbk.size() && IsLocalPartChar(gbk[j])) ++j;
      if (j < gbk.size() && gbk[j] == '@' && j > i) {
        std::size_t domain_run = j + 1;
        const std::size_t domain_end = DomainEnd(gbk, j + 1, &domain_run);
        if (domain_end > j + 1) end = domain_end;
      }
      if (end == i) {
        end = DomainEnd(gbk, i, &run_end);
        if (end == i) skip_to = run_end > i ? run_end : i + 1;
      }
    }
    if (end > i) {
      out.append(gbk.substr(copied, i - copied));
      out += kLinkPlaceholder;
      copied = end;
      skip_to = end;
    }
    prev = gbk[skip_to - 1];
    i = skip_to;
  }
  if (copied == 0) return std::string(gbk);
  out.append(gbk.substr(copied));
  return out;
}

}  // namespace zevrin::filter
