// Recursive-descent JSON reader for the peers (depth-limited) and the string escaper.
#include "peers/peer_json.h"

#include <cstdlib>

namespace zevrin::peers {

namespace {

// Reads JSON text into a tree of JsonValue and writes strings back as JSON literals. ParseJson
// runs a Parser over the text: Value calls itself for members and elements, while one shared
// position moves forward through the input, and any failure ends the whole parse. Lookups that
// find nothing return a reference to the single null value below, so a chain of lookups through
// absent members ends in null and needs no checks between.
const JsonValue& Null() {
  static const JsonValue null;
  return null;
}

// Picks one to four bytes by the size of the code point: U+4F60 becomes E4 BD A0. It does not look
// for surrogates; String replaces them before calling.
void AppendUtf8(unsigned code, std::string* out) {
  if (code < 0x80) {
    *out += static_cast<char>(code);
  } else if (code < 0x800) {
    *out += static_cast<char>(0xC0 | (code >> 6));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out += static_cast<char>(0xE0 | (code >> 12));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (code >> 18));
    *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Holds only a view, so the text must outlive the parser. The position never passes the end of the
// text, which the substr calls rely on.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  bool Document(JsonValue* out) {
    if (!Value(out, 0)) return false;
    Blank();
    // Anything but blanks after the value makes the text invalid, such as a second value.
    return i_ == s_.size();
  }

 private:
  void Blank() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
  }
  // Moves on only when the word matches, so Value can try one word after another at the same
  // place.
  bool Literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }
  // May stop after using up some digits; that does no harm because the callers then give up the
  // whole parse.
  bool Hex4(unsigned* code) {
    if (i_ + 4 > s_.size()) return false;
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
      else return false;
    }
    *code = v;
    return true;
  }
  // Appends the decoded string to *out and leaves the position after the closing quote. Bytes from
  // 0x80 up are copied as they are, without a check that they form UTF-8.
  bool String(std::string* out) {
    if (i_ >= s_.size() || s_[i_] != '"') return false;
    ++i_;
    while (i_ < s_.size()) {
      char c = s_[i_++];
      if (c == '"') return true;
      // Without the cast, bytes of multi-byte characters would be negative where char is signed
      // and be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        *out += c;
        continue;
      }
      if (i_ >= s_.size()) return false;
      char e = s_[i_++];
      switch (e) {
        case '"': *out += '"'; break;
        case '\\': *out += '\\'; break;
        case '/': *out += '/'; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'u': {
          unsigned code;
          if (!Hex4(&code)) return false;
          if (code >= 0xD800 && code < 0xDC00 && s_.substr(i_, 2) == "\\u") {
            i_ += 2;
            unsigned low;
            if (!Hex4(&low)) return false;
            if (low >= 0xDC00 && low < 0xE000) {
              // Joins the two halves of a pair: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200
              // = 0x1F600.
              code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            } else {
              // The first half has no partner, so it becomes U+FFFD and the second escape goes on
              // as a character of its own.
              AppendUtf8(0xFFFD, out);
              code = low;
            }
          }
          // A half left alone has no UTF-8 form and is replaced as well.
          if (code >= 0xD800 && code < 0xE000) code = 0xFFFD;
          AppendUtf8(code, out);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }
  // Expects a fresh *out: null and false only leave the defaults in place, so an old value would
  // show through. On failure *out may be half filled.
  bool Value(JsonValue* out, int depth) {
    // Bounds the recursion, and with it the stack, for deeply nested input; the outermost value
    // has depth 0.
    if (depth > 200) return false;
    Blank();
    if (i_ >= s_.size()) return false;
    char c = s_[i_];
    if (c == '{') {
      ++i_;
      out->type = JsonValue::Type::kObject;
      Blank();
      // The empty object is handled before the loop. Inside it a name must follow each comma, so
      // {"a":1,} is refused.
      if (i_ < s_.size() && s_[i_] == '}') return ++i_, true;
      for (;;) {
        Blank();
        std::string name;
        if (!String(&name)) return false;
        Blank();
        if (i_ >= s_.size() || s_[i_++] != ':') return false;
        JsonValue member;
        if (!Value(&member, depth + 1)) return false;
        // Repeated names are all kept in the order of the text; lookup by name then finds the
        // first.
        out->members.emplace_back(std::move(name), std::move(member));
        Blank();
        if (i_ >= s_.size()) return false;
        if (s_[i_] == ',') { ++i_; continue; }
        if (s_[i_] == '}') return ++i_, true;
        return false;
      }
    }
    if (c == '[') {
      ++i_;
      out->type = JsonValue::Type::kArray;
      Blank();
      if (i_ < s_.size() && s_[i_] == ']') return ++i_, true;
      for (;;) {
        JsonValue item;
        if (!Value(&item, depth + 1)) return false;
        out->items.push_back(std::move(item));
        Blank();
        if (i_ >= s_.size()) return false;
        if (s_[i_] == ',') { ++i_; continue; }
        if (s_[i_] == ']') return ++i_, true;
        return false;
      }
    }
    if (c == '"') {
      out->type = JsonValue::Type::kString;
      return String(&out->text);
    }
    if (Literal("true")) { out->type = JsonValue::Type::kBool; out->boolean = true; return true; }
    if (Literal("false")) { out->type = JsonValue::Type::kBool; return true; }
    if (Literal("null")) return true;
    // Takes the longest run of number characters and lets strtod judge it: "1-2" is one run, but
    // strtod stops at the minus, so it fails. An empty run means that no value starts here.
    std::size_t start = i_;
    while (i_ < s_.size() && std::string_view("+-0123456789.eE").find(s_[i_]) != std::string_view::npos) ++i_;
    if (start == i_) return false;
    out->type = JsonValue::Type::kNumber;
    out->text = std::string(s_.substr(start, i_ - start));
    char* end = nullptr;
    // strtod needs a terminated string, which the copy in `text` has and the view may not.
    out->number = std::strtod(out->text.c_str(), &end);
    return end && *end == '\0';
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

// Only objects have members, so a lookup on any other type falls through to null.
const JsonValue& JsonValue::operator[](std::string_view name) const {
  for (const auto& member : members) {
    if (member.first == name) return member.second;
  }
  return Null();
}

const JsonValue& JsonValue::operator[](std::size_t index) const {
  return index < items.size() ? items[index] : Null();
}

bool ParseJson(std::string_view text, JsonValue* out) {
  // Parsed into a local value first, so the caller never sees a half-built tree.
  JsonValue value;
  Parser parser(text);
  if (!parser.Document(&value)) {
    *out = JsonValue();
    return false;
  }
  *out = std::move(value);
  return true;
}

std::string JsonQuote(std::string_view utf8) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : utf8) {
    unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20) {
          out += "\\u00";
          out += kHex[u >> 4];
          out += kHex[u & 15];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace zevrin::peers
