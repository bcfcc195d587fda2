// ScriptHost without a script engine (the seq function is computed by its own rule), and
// RegexMatcher over std::wregex with ECMAScript syntax.
#include <chrono>
#include <cmath>
#include <random>
#include <regex>

#include "formats/codec.h"
#include "formats/gbk_text.h"
#include "formats/script_helpers.h"

namespace zevrin {
namespace {

// Answers two script tasks natively: a sequence number from the clock and a random part, and
// regular expression searches over GBK text. ScriptHost must go through Create, then
// ExecuteStatement with the one known definition, before Eval gives a number; the statement is
// compared as text with blanks removed, never run. RegexMatcher converts pattern and subject to
// wide strings, stores the matches in Execute, and MatchText turns them back into GBK.
std::string WithoutBlanks(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out.push_back(c);
  return out;
}

// Eval computes the same formula in C++, so the two must change together.
constexpr const char* kGetSeqDefinition =
    "function getseq(){return 1e4*(new Date).getTime()+parseInt(9999*Math.random());}";

// wchar_t is 16 bits on Windows and 32 elsewhere; UTF-16 units go in one per wchar_t either way.
std::wstring ToWide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

}  // namespace

bool ScriptHost::Create() {
  started_ = true;
  has_getseq_ = false;
  return true;
}

// A statement that is refused leaves an earlier definition in force.
bool ScriptHost::ExecuteStatement(std::string_view statement) {
  if (!started_) return false;
  if (WithoutBlanks(statement) == WithoutBlanks(kGetSeqDefinition)) {
    has_getseq_ = true;
    return true;
  }
  return false;
}

std::string ScriptHost::Eval(std::string_view expression) {
  if (!started_) return {};
  std::string e = WithoutBlanks(expression);
  if (!e.empty() && e.back() == ';') e.pop_back();
  if (e != "getseq()" || !has_getseq_) return {};
  const double ms = static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count());
  // Each thread seeds its own generator once, so calls need no lock.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  const double r = std::floor(9999.0 * std::uniform_real_distribution<double>(0.0, 1.0)(random));
  // The sum is a double, as in the script. With ms = 1700000000000 and r = 1234 it gives
  // 17000000000001234; values of this size are 2 apart, so an odd r is rounded to an even result.
  return JsNumberToString(1e4 * ms + r);
}

void ScriptHost::Destroy() {
  started_ = false;
  has_getseq_ = false;
}

// Old matches are dropped first, so a bad pattern leaves none. True means only that the pattern
// compiled; ask Count() whether anything matched.
bool RegexMatcher::Execute(std::string_view pattern, std::string_view subject, bool case_sensitive,
                           bool multi_line, bool global, bool quote_markers) {
  matches_.clear();
  subject_ = GbkToUtf16(subject);
  std::string p(pattern);
  if (quote_markers) p = gbk::ReplaceAll(p, "#引号", "\"");
  auto flags = std::regex_constants::ECMAScript;
  if (!case_sensitive) flags |= std::regex_constants::icase;
  if (multi_line) flags |= std::regex_constants::multiline;
  std::wregex re;
  try {
    re.assign(ToWide(GbkToUtf16(p)), flags);
  } catch (const std::regex_error&) {
    return false;
  }
  // The iterators and match results point into this string, so it must stay alive and unchanged
  // through the loop.
  const std::wstring text = ToWide(subject_);
  try {
    for (auto it = std::wsregex_iterator(text.begin(), text.end(), re); it != std::wsregex_iterator(); ++it) {
      const std::wsmatch& m = *it;
      std::wstring w = m.str();
      // The position counts UTF-16 units, not GBK bytes: an "a" after one Chinese character is at
      // 1, not 2.
      matches_.push_back({std::u16string(w.begin(), w.end()), static_cast<int>(m.position())});
      if (!global) break;
    }
  } catch (const std::regex_error&) {
    // The engine gave up (too complex for its stack or step limit): what was found stands.
  }
  return true;
}

std::string RegexMatcher::MatchText(int index, int* position) const {
  if (index < 1 || index > Count()) {
    if (position) *position = -1;
    return {};
  }
  const Match& m = matches_[static_cast<std::size_t>(index - 1)];
  if (position) *position = m.position;
  return Utf16ToGbk(m.text);
}

void RegexMatcher::Destroy() {
  matches_.clear();
  subject_.clear();
}

}  // namespace zevrin
