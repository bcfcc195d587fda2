// ScriptJson: a strict JSON.parse into a small value model, script paths over it, and the script's
// text forms of each kind; plus the script's number-to-text rule.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/codec.h"
#include "formats/script_helpers.h"

namespace zevrin {

// Turns GBK JSON text into a tree of ScriptValue nodes and reads parts of it back as GBK text.
// ScriptJson::Parse calls Init, converts the text to UTF-16 and lets StrictParser fill a separate
// tree, which moves into value_ only after a full parse. GetText has Evaluate walk a path such as
// name.list[0] one Step at a time; the Reached it returns points into the tree or carries a made
// value, which AppendToString or AppendStringify writes out. A name must be set before Init or
// Parse can succeed, and pointers from Evaluate last only while value_ keeps its tree.
struct ScriptValue {
  enum class Kind { kNull, kBoolean, kNumber, kString, kArray, kObject } kind = Kind::kNull;
  bool flag = false;
  double number = 0;
  std::u16string text;
  // For an object items[i] belongs to names[i], so both vectors must grow together.
  std::vector<ScriptValue> items;   // array elements, or object member values
  std::vector<std::u16string> names;  // object member names, in insertion order
};

namespace {

using Kind = ScriptValue::Kind;

// Deeper nesting makes JSON.parse give up as a script engine runs out of stack; so does this.
constexpr int kMaxDepth = 512;

class StrictParser {
 public:
  explicit StrictParser(const std::u16string& s) : s_(s) {}

  bool Parse(ScriptValue& out) {
    Blanks();
    if (!Value(out, 0)) return false;
    Blanks();
    // Anything left after the value makes the text invalid, so "1 2" fails here although 1 was
    // read.
    return i_ == s_.size();
  }

 private:
  void Blanks() {
    while (i_ < s_.size() && (s_[i_] == u' ' || s_[i_] == u'\t' || s_[i_] == u'\n' || s_[i_] == u'\r')) ++i_;
  }

  // Moves the cursor only on a complete match, so Value can try one word after another from the
  // same place.
  bool Literal(const char* word) {
    std::size_t n = std::strlen(word);
    if (s_.size() - i_ < n) return false;
    for (std::size_t k = 0; k < n; ++k)
      if (s_[i_ + k] != static_cast<char16_t>(word[k])) return false;
    i_ += n;
    return true;
  }

  static int Hex(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
  }

  // Expects the cursor on the opening quote, which the callers have checked. It appends to out, so
  // out must start empty, and running out of text before the closing quote is a failure.
  bool String(std::u16string& out) {
    ++i_;  // the opening quote
    while (i_ < s_.size()) {
      char16_t c = s_[i_++];
      if (c == u'"') return true;
      // Raw control characters are refused inside a string; they have to be written as escapes.
      if (c < 0x20) return false;
      if (c != u'\\') {
        out.push_back(c);
        continue;
      }
      if (i_ >= s_.size()) return false;
      char16_t e = s_[i_++];
      switch (e) {
        case u'"': out.push_back(u'"'); break;
        case u'\\': out.push_back(u'\\'); break;
        case u'/': out.push_back(u'/'); break;
        case u'b': out.push_back(u'\b'); break;
        case u'f': out.push_back(u'\f'); break;
        case u'n': out.push_back(u'\n'); break;
        case u'r': out.push_back(u'\r'); break;
        case u't': out.push_back(u'\t'); break;
        case u'u': {
          if (s_.size() - i_ < 4) return false;
          int v = 0;
          for (int k = 0; k < 4; ++k) {
            int h = Hex(s_[i_ + k]);
            if (h < 0) return false;
            v = v * 16 + h;
          }
          i_ += 4;
          // One UTF-16 unit is stored per escape, so two escapes for a surrogate pair join by
          // themselves and a lone half is kept as it is.
          out.push_back(static_cast<char16_t>(v));
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  bool Number(double& out) {
    std::size_t start = i_;
    auto digit = [&] { return i_ < s_.size() && s_[i_] >= u'0' && s_[i_] <= u'9'; };
    if (i_ < s_.size() && s_[i_] == u'-') ++i_;
    if (!digit()) return false;
    // A leading zero ends the integer part. For "01" the number is 0 and the "1" stays unread,
    // which the caller then refuses.
    if (s_[i_] == u'0') {
      ++i_;
    } else {
      while (digit()) ++i_;
    }
    if (i_ < s_.size() && s_[i_] == u'.') {
      ++i_;
      if (!digit()) return false;
      while (digit()) ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == u'e' || s_[i_] == u'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == u'+' || s_[i_] == u'-')) ++i_;
      if (!digit()) return false;
      while (digit()) ++i_;
    }
    // Only ASCII characters were accepted above, so narrowing the units to char loses nothing.
    std::string ascii(s_.begin() + static_cast<std::ptrdiff_t>(start), s_.begin() + static_cast<std::ptrdiff_t>(i_));
    auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), out);
    if (r.ec == std::errc::result_out_of_range) {
      // Too large is Infinity, too small is 0, as the script reads them.
      bool neg = ascii[0] == '-';
      std::size_t e = ascii.find_first_of("eE");
      bool tiny = e != std::string::npos && ascii.compare(e + 1, 1, "-") == 0;
      out = tiny ? (neg ? -0.0 : 0.0) : (neg ? -HUGE_VAL : HUGE_VAL);
      return true;
    }
    return r.ec == std::errc();
  }

  // Reads one value with the cursor on its first character, so callers skip blanks beforehand. It
  // expects a freshly made v; on failure v may be half filled and has to be thrown away.
  bool Value(ScriptValue& v, int depth) {
    // The outermost value has depth 0 and depth 512 is still allowed, so 513 nested empty arrays
    // parse and 514 do not.
    if (depth > kMaxDepth || i_ >= s_.size()) return false;
    char16_t c = s_[i_];
    if (c == u'{') {
      ++i_;
      v.kind = Kind::kObject;
      // Maps each name to its position in names and items, so a repeated name is found without
      // searching the vector.
      std::unordered_map<std::u16string, std::size_t> seen;
      Blanks();
      // An empty object is accepted only here. After a comma the loop demands a quote, so {"a":1,}
      // fails.
      if (i_ < s_.size() && s_[i_] == u'}') {
        ++i_;
        return true;
      }
      for (;;) {
        Blanks();
        if (i_ >= s_.size() || s_[i_] != u'"') return false;
        std::u16string name;
        if (!String(name)) return false;
        Blanks();
        if (i_ >= s_.size() || s_[i_] != u':') return false;
        ++i_;
        Blanks();
        // The member is parsed into a local first, so a failure inside it leaves names and items
        // at equal length.
        ScriptValue member;
        if (!Value(member, depth + 1)) return false;
        // A repeated name keeps its place and takes the later value.
        auto at = seen.find(name);
        // {"a":1,"b":2,"a":3} ends with the names a, b and the values 3, 2.
        if (at != seen.end()) {
          v.items[at->second] = std::move(member);
        } else {
          // This must come before the two push_back calls: it copies name before it is moved away,
          // and the current size is the position the member is about to get.
          seen.emplace(name, v.names.size());
          v.names.push_back(std::move(name));
          v.items.push_back(std::move(member));
        }
        Blanks();
        if (i_ < s_.size() && s_[i_] == u',') {
          ++i_;
          continue;
        }
        if (i_ < s_.size() && s_[i_] == u'}') {
          ++i_;
          return true;
        }
        return false;
      }
    }
    if (c == u'[') {
      ++i_;
      v.kind = Kind::kArray;
      Blanks();
      if (i_ < s_.size() && s_[i_] == u']') {
        ++i_;
        return true;
      }
      for (;;) {
        Blanks();
        // The element is parsed in place. The recursion works on the new element alone and does
        // not grow this vector, so the reference stays valid. For [1,] the slot is added, then "]"
        // fails as a value.
        v.items.emplace_back();
        if (!Value(v.items.back(), depth + 1)) return false;
        Blanks();
        if (i_ < s_.size() && s_[i_] == u',') {
          ++i_;
          continue;
        }
        if (i_ < s_.size() && s_[i_] == u']') {
          ++i_;
          return true;
        }
        return false;
      }
    }
    if (c == u'"') {
      v.kind = Kind::kString;
      return String(v.text);
    }
    // Nothing needs setting for null, because a fresh ScriptValue already has that kind.
    if (Literal("null")) return true;
    if (Literal("true") || Literal("false")) {
      v.kind = Kind::kBoolean;
      // The cursor is now past the word, so the last two letters tell the words apart: "ue" for
      // true, "se" for false.
      v.flag = s_[i_ - 1] == u'e' && s_[i_ - 2] == u'u';
      return true;
    }
    // Whatever starts none of the other kinds is tried as a number; Number fails if no digit
    // follows the optional minus.
    v.kind = Kind::kNumber;
    return Number(v.number);
  }

  // Held by reference, so the text must outlive the parser.
  const std::u16string& s_;
  // Never passes s_.size(), which keeps the unsigned subtractions in Literal and String from
  // wrapping.
  std::size_t i_ = 0;
};

// Widens byte by byte, which is right for ASCII such as number text but would not decode GBK.
std::u16string Widen(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// ---- paths --------------------------------------------------------------------------------------

// What a path gave: a value in the tree, a value made on the way (a length, a character), or
// undefined. `ok` is false for a script error (a syntax error or a step on null or undefined).
struct Reached {
  bool ok = false;
  bool undefined = false;
  const ScriptValue* value = nullptr;
  ScriptValue made;
  // An undefined result also falls through to made, which then looks like null, so callers must
  // test undefined first.
  const ScriptValue& get() const { return value ? *value : made; }
};

bool IdentifierStart(char16_t c) {
  // Every unit from 0x80 up counts as a letter, so Chinese names work without a Unicode table.
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u'$' || c >= 0x80;
}
bool IdentifierPart(char16_t c) { return IdentifierStart(c) || (c >= u'0' && c <= u'9'); }

// An array index as the script knows one: the canonical decimal of an integer below 2^32 - 1.
bool ArrayIndex(const std::u16string& key, std::size_t& index) {
  // Ten digits are enough for 4294967294, the largest index, and keep the sum below far from
  // overflow. "0" is an index, "01" is an ordinary name.
  if (key.empty() || key.size() > 10 || (key.size() > 1 && key[0] == u'0')) return false;
  unsigned long long v = 0;
  for (char16_t c : key) {
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + (c - u'0');
  }
  if (v >= 4294967295ULL) return false;
  index = static_cast<std::size_t>(v);
  return true;
}

// Replaces r with its property key. A missing property still returns true with undefined set; only
// a further step from there fails, as in the script.
bool Step(Reached& r, const std::u16string& key) {
  if (r.undefined || r.get().kind == Kind::kNull) return false;  // a property of null or undefined
  const ScriptValue& v = r.get();
  std::size_t index = 0;
  Reached next;
  next.ok = true;
  // Undefined is the starting assumption, and it stands for a missing member, an index past the
  // end, or any property of a number or boolean.
  next.undefined = true;
  if (v.kind == Kind::kObject) {
    for (std::size_t i = 0; i < v.names.size(); ++i) {
      if (v.names[i] == key) {
        next.undefined = false;
        next.value = &v.items[i];
        break;
      }
    }
  } else if (v.kind == Kind::kArray || v.kind == Kind::kString) {
    std::size_t size = v.kind == Kind::kArray ? v.items.size() : v.text.size();
    if (key == u"length") {
      next.undefined = false;
      next.made.kind = Kind::kNumber;
      next.made.number = static_cast<double>(size);
    } else if (ArrayIndex(key, index) && index < size) {
      next.undefined = false;
      if (v.kind == Kind::kArray) {
        next.value = &v.items[index];
      } else {
        next.made.kind = Kind::kString;
        // One UTF-16 unit, so indexing into a surrogate pair gives half of it.
        next.made.text = v.text.substr(index, 1);
      }
    }
  }
  // v may refer to r.made, so r is overwritten only after the last read through v.
  r = std::move(next);
  return true;
}

// Accepts the variable's name followed by any number of .member, ['text'] or [digits] steps, with
// spaces or tabs between the parts. A default Reached, whose ok is false, reports every error.
Reached Evaluate(const ScriptValue& root, const std::u16string& name, const std::u16string& path) {
  Reached r;
  std::size_t i = 0;
  const std::size_t n = path.size();
  auto blanks = [&] {
    while (i < n && (path[i] == u' ' || path[i] == u'\t')) ++i;
  };
  blanks();
  std::size_t start = i;
  while (i < n && IdentifierPart(path[i])) ++i;
  // The whole identifier is compared, so for a variable named data the path "database" is refused
  // rather than cut after data.
  if (path.compare(start, i - start, name) != 0 || i == start) return r;  // not the variable
  r.ok = true;
  r.value = &root;
  while (true) {
    blanks();
    if (i >= n) return r;
    std::u16string key;
    if (path[i] == u'.') {
      ++i;
      blanks();
      std::size_t s = i;
      // A point must be followed by an identifier, so data.0 is a syntax error while data[0]
      // works.
      if (i >= n || !IdentifierStart(path[i])) return Reached{};
      while (i < n && IdentifierPart(path[i])) ++i;
      key = path.substr(s, i - s);
    } else if (path[i] == u'[') {
      ++i;
      blanks();
      if (i < n && (path[i] == u'\'' || path[i] == u'"')) {
        char16_t q = path[i++];
        bool closed = false;
        while (i < n) {
          char16_t c = path[i++];
          if (c == q) {
            closed = true;
            break;
          }
          if (c == u'\\' && i < n) {
            char16_t e = path[i++];
            switch (e) {
              case u'n': key.push_back(u'\n'); break;
              case u'r': key.push_back(u'\r'); break;
              case u't': key.push_back(u'\t'); break;
              case u'b': key.push_back(u'\b'); break;
              case u'f': key.push_back(u'\f'); break;
              case u'v': key.push_back(u'\v'); break;
              case u'0': key.push_back(u'\0'); break;
              // Other escaped characters stand for themselves, which is how \' puts the quote into
              // the key.
              default: key.push_back(e);
            }
            continue;
          }
          if (c == u'\n' || c == u'\r') return Reached{};
          key.push_back(c);
        }
        if (!closed) return Reached{};
      } else {
        std::string digits;
        while (i < n && path[i] >= u'0' && path[i] <= u'9') digits.push_back(static_cast<char>(path[i++]));
        if (digits.empty()) return Reached{};
        double v = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), v);
        // The number is written back as text because property names are text:
        // [1000000000000000000000] looks for the name "1e+21".
        key = Widen(JsNumberToString(v));
      }
      blanks();
      // Only plain digits were consumed, so [-1] and [1.5] fail before or at this test.
      if (i >= n || path[i] != u']') return Reached{};
      ++i;
    } else {
      return Reached{};
    }
    if (!Step(r, key)) return Reached{};
  }
}

// ---- text forms ---------------------------------------------------------------------------------

void AppendToString(const ScriptValue& v, std::u16string& out, int depth);

// Null elements leave an empty place and nested arrays are not bracketed: [1,null,[2,3]] becomes
// "1,,2,3".
void AppendJoined(const ScriptValue& v, std::u16string& out, int depth) {
  for (std::size_t i = 0; i < v.items.size(); ++i) {
    if (i) out.push_back(u',');
    if (v.items[i].kind != Kind::kNull) AppendToString(v.items[i], out, depth + 1);
  }
}

void AppendToString(const ScriptValue& v, std::u16string& out, int depth) {
  switch (v.kind) {
    case Kind::kNull: out += u"null"; break;
    case Kind::kBoolean: out += v.flag ? u"true" : u"false"; break;
    case Kind::kNumber: out += Widen(JsNumberToString(v.number)); break;
    case Kind::kString: out += v.text; break;
    case Kind::kArray:
      // Bounds the recursion. The parser stops at depth 512, so arrays that came through it pass.
      if (depth < kMaxDepth + 2) AppendJoined(v, out, depth);
      break;
    case Kind::kObject: out += u"[object Object]"; break;
  }
}

void AppendQuoted(const std::u16string& s, std::u16string& out) {
  static const char16_t kHex[] = u"0123456789abcdef";
  out.push_back(u'"');
  for (std::size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    // The continue in these cases belongs to the for loop, so a short escape skips all the tests
    // below.
    switch (c) {
      case u'"': out += u"\\\""; continue;
      case u'\\': out += u"\\\\"; continue;
      case u'\b': out += u"\\b"; continue;
      case u'\f': out += u"\\f"; continue;
      case u'\n': out += u"\\n"; continue;
      case u'\r': out += u"\\r"; continue;
      case u'\t': out += u"\\t"; continue;
      default: break;
    }
    // A surrogate half without its partner is written as an escape, while a proper pair is copied
    // whole.
    bool lone = false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        out.push_back(c);
        out.push_back(s[++i]);
        continue;
      }
      lone = true;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      lone = true;
    }
    if (c < 0x20 || lone) {
      out += u"\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(c >> shift) & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  out.push_back(u'"');
}

void AppendStringify(const ScriptValue& v, std::u16string& out, int depth) {
  switch (v.kind) {
    case Kind::kNull: out += u"null"; return;
    case Kind::kBoolean: out += v.flag ? u"true" : u"false"; return;
    case Kind::kNumber:
      // JSON has no infinity or NaN, so a number read from 1e400 comes out as null.
      out += std::isfinite(v.number) ? Widen(JsNumberToString(v.number)) : u"null";
      return;
    case Kind::kString: AppendQuoted(v.text, out); return;
    case Kind::kArray:
      out.push_back(u'[');
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        if (i) out.push_back(u',');
        AppendStringify(v.items[i], out, depth + 1);
      }
      out.push_back(u']');
      return;
    case Kind::kObject: {
      // The script lists array-index names first, in numeric order, then the rest as inserted.
      std::vector<std::pair<std::size_t, std::size_t>> indexed;
      std::vector<std::size_t> rest;
      for (std::size_t i = 0; i < v.names.size(); ++i) {
        std::size_t index;
        if (ArrayIndex(v.names[i], index)) {
          // The numeric index goes first in the pair so that sorting orders by it; the second part
          // finds the member again.
          indexed.emplace_back(index, i);
        } else {
          rest.push_back(i);
        }
      }
      // {"b":1,"10":2,"2":3} is written as {"2":3,"10":2,"b":1}.
      std::sort(indexed.begin(), indexed.end());
      out.push_back(u'{');
      bool first = true;
      auto member = [&](std::size_t i) {
        if (!first) out.push_back(u',');
        first = false;
        AppendQuoted(v.names[i], out);
        out.push_back(u':');
        AppendStringify(v.items[i], out, depth + 1);
      };
      for (auto& p : indexed) member(p.second);
      for (std::size_t i : rest) member(i);
      out.push_back(u'}');
      return;
    }
  }
}

}  // namespace

std::string JsNumberToString(double v) {
  if (std::isnan(v)) return "NaN";
  // Negative zero compares equal to zero, so it loses its sign here.
  if (v == 0) return "0";
  if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
  std::string sign = v < 0 ? "-" : "";
  v = std::fabs(v);
  char buf[64];
  // Without a precision to_chars gives the shortest digits that read back as the same double, such
  // as 1.2345e+03 for 1234.5. These fit well within 64 characters.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, r.ptr);
  std::size_t e = sci.find('e');
  std::string digits;
  for (std::size_t i = 0; i < e; ++i)
    if (sci[i] != '.') digits.push_back(sci[i]);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int k = static_cast<int>(digits.size());
  // For 1.2345e+03 this gives k = 5 and n = 4.
  const int n = std::stoi(sci.substr(e + 1)) + 1;  // the point stands after n digits
  std::string out;
  // Whole numbers are padded with zeros: 1500 has the digits 15, k = 2 and n = 4, so two zeros
  // follow.
  if (k <= n && n <= 21) {
    out = digits + std::string(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    // The point falls inside the digits: 12345 with n = 4 becomes 1234.5.
    out = digits.substr(0, static_cast<std::size_t>(n)) + "." + digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    // Small fractions get leading zeros: 0.00015 has n = -3, so three zeros stand before 15.
    out = "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
  } else {
    // Exponent form is left for the rest: 1e21 has n = 22 and gives "1e+21", 1.5e-7 has n = -6 and
    // gives "1.5e-7".
    out = digits.substr(0, 1);
    if (k > 1) out += "." + digits.substr(1);
    out += n - 1 < 0 ? "e-" : "e+";
    out += std::to_string(std::abs(n - 1));
  }
  return sign + out;
}

ScriptJson::ScriptJson() = default;
// Defined here because destroying value_ needs the complete ScriptValue type.
ScriptJson::~ScriptJson() = default;

// Does not touch the parsed value. The name is read again by each GetText, so a change also
// changes which paths match.
void ScriptJson::SetName(std::string_view name) { name_ = std::string(name); }

bool ScriptJson::Init() {
  // The old value goes first, so a refused Init leaves the object unstarted rather than with stale
  // data.
  value_.reset();
  started_ = false;
  if (name_.empty()) return false;
  value_ = std::make_unique<ScriptValue>();
  value_->kind = Kind::kObject;  // var name = {}
  started_ = true;
  return true;
}

bool ScriptJson::Parse(std::string_view text, bool /*literal*/) {
  if (!Init()) return false;
  // If parsing fails the variable stays null but started, so stringifying it gives "null" instead
  // of an empty text.
  value_->kind = Kind::kNull;
  std::u16string s = GbkToUtf16(text);
  // Line feeds are dropped even inside strings, where the parser would refuse them as control
  // characters. A string broken over two lines is thus joined.
  s.erase(std::remove(s.begin(), s.end(), u'\n'), s.end());
  ScriptValue parsed;
  // A text that is just null also reports failure.
  if (!StrictParser(s).Parse(parsed) || parsed.kind == Kind::kNull) return false;
  *value_ = std::move(parsed);
  return true;
}

std::string ScriptJson::GetText(std::string_view path, bool stringify) const {
  if (!started_ || !value_) return {};
  const std::u16string name = GbkToUtf16(name_);
  std::u16string p = GbkToUtf16(path);
  bool as_is = false;
  // A path may or may not begin with the variable's name. It is first tried as written, and kept
  // if it reaches something other than null or undefined. With the name data, "database" fails
  // that trial and becomes data.database.
  if (p.compare(0, name.size(), name) == 0) {
    Reached r = Evaluate(*value_, name, p);
    as_is = r.ok && !r.undefined && r.get().kind != Kind::kNull;
  }
  if (!as_is) {
    if (p.empty()) {
      p = name;
    } else if (p[0] == u'[') {
      p = name + p;
    } else {
      p = name + u"." + p;
    }
  }
  Reached r = Evaluate(*value_, name, p);
  if (!r.ok || r.undefined) return {};
  std::u16string out;
  if (stringify) {
    AppendStringify(r.get(), out, 0);
  } else {
    if (r.get().kind == Kind::kNull) return {};  // null.toString() is an error
    AppendToString(r.get(), out, 0);
  }
  // Runs on the finished text, so the backslashes it puts in are not escaped again by
  // AppendQuoted.
  for (char16_t& c : out)
    if (c == 0x2400) c = u'\\';
  return Utf16ToGbk(out);
}

void ScriptJson::Destroy() {
  value_.reset();
  started_ = false;
}

}  // namespace zevrin
