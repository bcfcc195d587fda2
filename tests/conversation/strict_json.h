// A strict RFC 8259 reader for checking what the plug-in sends and stores: any deviation (raw
// control character, bad escape, trailing text) is a failure. UTF-8 in, strings decoded to UTF-8.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zevrin::testing {

// A recursive-descent reader turns one JSON text into a tree of StrictValue nodes. Parse clears
// the result, builds a private reader around a view of the text and one cursor, and Value picks
// the routine from the first character. Array and Object call Value again one level deeper, so
// nested values are filled in place inside the parent's vectors. On success a routine leaves the
// cursor just after what it consumed. On failure false passes straight up and the tree stays
// partly filled.
struct StrictValue {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  // Numbers are never converted, so 1.0 and 1e0 stay distinct and long integers lose no digits.
  std::string text;  // string value, or the number's spelling, or "true"/"false"
  std::vector<StrictValue> items;                           // array
  std::vector<std::pair<std::string, StrictValue>> members;  // object, in order

  // With duplicate names the first one wins, while the later ones stay in members. A value that is
  // no object has no members and gives nullptr. The pointer goes into the vector and is invalid
  // once that vector changes.
  const StrictValue* Member(std::string_view name) const {
    for (const auto& m : members)
      if (m.first == name) return &m.second;
    return nullptr;
  }
};

class StrictJson {
 public:
  // False on any error; *error then says where.
  static bool Parse(std::string_view text, StrictValue* out, std::string* error = nullptr) {
    *out = StrictValue{};
    StrictJson p(text);
    p.SkipWs();
    bool ok = p.Value(out, 0);
    p.SkipWs();
    // For "1 2" the cursor stands at 2 after the blank, short of the size 3, so the text is
    // refused; "1 " passes.
    if (ok && p.pos_ != text.size()) ok = p.Fail("trailing text");
    if (!ok && error) *error = p.error_ + " at " + std::to_string(p.pos_);
    return ok;
  }

 private:
  explicit StrictJson(std::string_view t) : t_(t) {}

  bool Fail(const char* why) {
    if (error_.empty()) error_ = why;
    return false;
  }
  void SkipWs() {
    // JSON allows just these four; isspace would also accept vertical tab and form feed.
    while (pos_ < t_.size() && (t_[pos_] == ' ' || t_[pos_] == '\t' || t_[pos_] == '\n' || t_[pos_] == '\r'))
      ++pos_;
  }
  bool Literal(std::string_view word) {
    // substr shortens the piece at the end of the text, so "tru" compares unequal instead of being
    // read past its end.
    if (t_.substr(pos_, word.size()) != word) return Fail("bad literal");
    pos_ += word.size();
    return true;
  }
  bool Value(StrictValue* v, int depth) {
    // Bounds the recursion and with it the stack. The root has depth 0, so 201 nested arrays pass
    // and one more fails.
    if (depth > 200) return Fail("too deep");
    if (pos_ >= t_.size()) return Fail("unexpected end");
    char c = t_[pos_];
    if (c == '{') return Object(v, depth);
    if (c == '[') return Array(v, depth);
    if (c == '"') {
      v->kind = StrictValue::kString;
      return String(&v->text);
    }
    if (c == 't' || c == 'f') {
      v->kind = StrictValue::kBool;
      // Set before the check because the same string is the word that Literal compares with.
      v->text = c == 't' ? "true" : "false";
      return Literal(v->text);
    }
    if (c == 'n') {
      v->kind = StrictValue::kNull;
      return Literal("null");
    }
    // Any other character ends up here, so a stray letter is reported as "bad number".
    return Number(v);
  }
  bool Number(StrictValue* v) {
    std::size_t start = pos_;
    if (pos_ < t_.size() && t_[pos_] == '-') ++pos_;
    if (pos_ >= t_.size() || !IsDigit(t_[pos_])) return Fail("bad number");
    // A leading zero stands alone: "01" is read as 0, and the caller then refuses the 1 as
    // trailing text or a bad delimiter.
    if (t_[pos_] == '0') ++pos_;
    else while (pos_ < t_.size() && IsDigit(t_[pos_])) ++pos_;
    if (pos_ < t_.size() && t_[pos_] == '.') {
      ++pos_;
      if (pos_ >= t_.size() || !IsDigit(t_[pos_])) return Fail("bad fraction");
      while (pos_ < t_.size() && IsDigit(t_[pos_])) ++pos_;
    }
    if (pos_ < t_.size() && (t_[pos_] == 'e' || t_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < t_.size() && (t_[pos_] == '+' || t_[pos_] == '-')) ++pos_;
      if (pos_ >= t_.size() || !IsDigit(t_[pos_])) return Fail("bad exponent");
      while (pos_ < t_.size() && IsDigit(t_[pos_])) ++pos_;
    }
    v->kind = StrictValue::kNumber;
    v->text = std::string(t_.substr(start, pos_ - start));
    return true;
  }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  bool Hex4(std::uint32_t* out) {
    // The cursor never passes the end, so this unsigned subtraction cannot wrap.
    if (t_.size() - pos_ < 4) return Fail("short \\u");
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = t_[pos_++];
      int d = IsDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (d < 0) return Fail("bad \\u digit");
      v = v * 16 + static_cast<std::uint32_t>(d);
    }
    *out = v;
    return true;
  }
  // The caller has already joined or refused surrogates. Example: U+20AC takes the three-byte
  // branch and gives E2 82 AC.
  static void PutUtf8(std::uint32_t cp, std::string* out) {
    if (cp < 0x80) {
      out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  // The cursor must be on the opening quote; Value and Object both check that before calling.
  bool String(std::string* out) {
    ++pos_;  // opening quote
    out->clear();
    while (pos_ < t_.size()) {
      // Where char is signed, UTF-8 bytes from 0x80 up would be negative and fail the control
      // character test below.
      unsigned char c = static_cast<unsigned char>(t_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return Fail("raw control character in string");
      if (c != '\\') {
        out->push_back(static_cast<char>(c));
        ++pos_;
        continue;
      }
      // A backslash as the last byte leaves the loop and is reported as an unclosed string.
      if (++pos_ >= t_.size()) break;
      char e = t_[pos_++];
      switch (e) {
        case '"': out->push_back('"'); break;
        case '\\': out->push_back('\\'); break;
        case '/': out->push_back('/'); break;
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'u': {
          std::uint32_t cp;
          if (!Hex4(&cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t lo;
            if (t_.substr(pos_, 2) != "\\u") return Fail("lone high surrogate");
            pos_ += 2;
            if (!Hex4(&lo)) return false;
            if (lo < 0xDC00 || lo > 0xDFFF) return Fail("bad low surrogate");
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return Fail("lone low surrogate");
          }
          PutUtf8(cp, out);
          break;
        }
        default: return Fail("bad escape");
      }
    }
    return Fail("unclosed string");
  }
  bool Array(StrictValue* v, int depth) {
    v->kind = StrictValue::kArray;
    ++pos_;
    SkipWs();
    // The empty array is settled here because the loop demands a value each time round; that is
    // also why "[1,]" fails.
    if (pos_ < t_.size() && t_[pos_] == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      SkipWs();
      // The reference to the new element stays valid during the nested call, which grows only that
      // element's own vectors.
      v->items.emplace_back();
      if (!Value(&v->items.back(), depth + 1)) return false;
      SkipWs();
      if (pos_ >= t_.size()) return Fail("unclosed array");
      if (t_[pos_] == ',') { ++pos_; continue; }
      if (t_[pos_] == ']') { ++pos_; return true; }
      return Fail("bad array delimiter");
    }
  }
  bool Object(StrictValue* v, int depth) {
    v->kind = StrictValue::kObject;
    ++pos_;
    SkipWs();
    if (pos_ < t_.size() && t_[pos_] == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      SkipWs();
      // Also reached after a comma, so "}" straight after one is refused.
      if (pos_ >= t_.size() || t_[pos_] != '"') return Fail("member name expected");
      std::string name;
      if (!String(&name)) return false;
      SkipWs();
      if (pos_ >= t_.size() || t_[pos_] != ':') return Fail("colon expected");
      ++pos_;
      SkipWs();
      v->members.emplace_back(std::move(name), StrictValue{});
      if (!Value(&v->members.back().second, depth + 1)) return false;
      SkipWs();
      if (pos_ >= t_.size()) return Fail("unclosed object");
      if (t_[pos_] == ',') { ++pos_; continue; }
      if (t_[pos_] == '}') { ++pos_; return true; }
      return Fail("bad object delimiter");
    }
  }

  std::string_view t_;
  std::size_t pos_ = 0;
  std::string error_;
};

}  // namespace zevrin::testing
