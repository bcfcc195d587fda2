// The JSON reader: GBK text straight into UTF-16 strings, with an explicit stack of open containers
// so that no input can run the call stack out.
#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/codec_tables.h"
#include "formats/json.h"
#include "formats/json_model.h"

namespace zevrin {
namespace {

}  // namespace

// Reads GBK JSON text in one forward pass and builds the value tree in the store's arena. The
// states here say what may come next in the innermost open container, and a token is checked
// against them before it is taken. JsonParse reserves arena room and runs a Parser, whose Parse
// loop looks at one byte, then opens or closes a container or hands over to ReadString or
// ReadToken. Finished children wait on one item stack shared by the open containers; a closing
// bracket moves its container's share into the arena and puts the result in the parent.
enum class JsonExpect : std::uint8_t {
  kValueOrClose,  // array, after "["
  kValue,         // array, after ","
  kNameOrClose,   // object, after "{"
  kName,          // object, after ","
  kColon,         // object, after a name
  kMemberValue,   // object, after ":"
  kCommaOrClose,  // either, after a value
};

namespace {

using Expect = JsonExpect;
using Frame = JsonParseFrame;

// A zero byte counts as blank, so NULs between tokens or after the value are skipped.
inline bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0; }

// The byte that ends a token is left for Parse to judge: in [1"a"] the 1 ends at the quote, and
// the string then fails because a comma was due.
inline bool EndsToken(unsigned char c) {
  return IsBlank(c) || c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':' || c == '"' ||
         c == '\'';
}

inline int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
// Nonzero exactly when some byte of v is zero: 0x00 - 0x01 borrows into the high bit, and ~v rules
// out bytes that had that bit already. The borrow can also mark bytes above the zero one, so use
// the result only as a yes or no, not to locate the byte.
inline std::uint64_t HasZeroByte(std::uint64_t v) { return (v - kOnes) & ~v & kHighs; }

class Parser {
 public:
  // Takes the store's stacks by swap, which leaves empty ones there until the destructor runs;
  // clear() drops old entries but keeps their capacity. The text is not copied and must outlive
  // the parser.
  Parser(std::string_view text, JsonStore& store)
      : p_(reinterpret_cast<const unsigned char*>(text.data())),
        n_(text.size()),
        arena_(store.arena),
        store_(store) {
    frames_.swap(store.frames);
    items_.swap(store.items);
    frames_.clear();
    items_.clear();
    // Room after the text's size: a fresh document of a short reply then costs two small allocations
    // rather than page-sized ones; kept stacks already have their room.
    frames_.reserve(std::min<std::size_t>(1024, n_ / 32 + 4));
    items_.reserve(std::min<std::size_t>(256, n_ / 32 + 4));
  }

  ~Parser() {
    // Keep the stacks for the next load unless one document made them huge.
    if (frames_.capacity() <= 65536) frames_.swap(store_.frames);
    if (items_.capacity() <= 65536) items_.swap(store_.items);
  }

  // `root` is assigned only on success, so a failed parse leaves the caller's value as it was;
  // `stop` is set either way and equals the text's length on success.
  int Run(JsonValue& root, std::size_t& stop) {
    int code = Parse();
    stop = pos_;
    if (code == kJsonOk) root = root_;
    return code;
  }

 private:
  int Fail(int code, std::size_t at) {
    pos_ = at;
    return code;
  }

  // Without an open container only one value is accepted, so a second top-level value is refused.
  // In an object a value is accepted only after the colon.
  bool CanTakeValue() const {
    if (frames_.empty()) return !have_root_;
    Expect e = frames_.back().expect;
    return e == Expect::kValueOrClose || e == Expect::kValue || e == Expect::kMemberValue;
  }

  // Where the next value goes (CanTakeValue said yes); Placed() moves on once it is written.
  // Values are written in place: building them elsewhere and copying costs a store-forwarding stall.
  JsonValue* Slot() {
    if (frames_.empty()) return &root_;
    if (frames_.back().kind == JsonKind::kArray) {
      items_.emplace_back();
      return &items_.back().value;
    }
    // In an object the member was pushed when its name was read, so its value is already the top
    // entry.
    return &items_.back().value;
  }

  void Placed() {
    if (frames_.empty()) {
      have_root_ = true;
    } else {
      frames_.back().expect = Expect::kCommaOrClose;
    }
  }

  // The order matters: the frame is popped first so that Slot() sees the parent, and the children
  // are copied out before resize() drops them. For {"a":[1,2]} the stack holds a, 1, 2 at the "]",
  // with start 1 and count 2; after the resize a is on top again and its value receives the array.
  // An empty array keeps a null pointer and zero room.
  void Close() {
    Frame f = frames_.back();
    frames_.pop_back();
    std::uint32_t count = static_cast<std::uint32_t>(items_.size() - f.start);
    JsonValue v;
    if (f.kind == JsonKind::kObject) {
      JsonBuildObject(arena_, v, items_.data() + f.start, count);
    } else {
      v.kind = JsonKind::kArray;
      if (count) {
        v.p = arena_.Alloc(sizeof(JsonValue) * count, alignof(JsonValue));
        JsonValue* out = v.items();
        for (std::uint32_t i = 0; i < count; ++i) out[i] = items_[f.start + i].value;
        v.n = v.cap = count;
      }
    }
    items_.resize(f.start);
    *Slot() = v;
    Placed();
  }

  // Reads the quoted text that starts at pos_ (the quote); false with code -7 when it never ends.
  bool ReadString(const char16_t*& out_str, std::uint32_t& out_len, int& code) {
    const unsigned char quote = p_[pos_];
    const std::size_t start = pos_ + 1;
    std::size_t j = start;
    bool plain = true;
    // Find the closing quote, stepping over escapes and double-byte characters (whose second byte
    // may equal the quote or a backslash).
    for (;;) {
      // Skips eight bytes at a time while none is the quote, a backslash or above 0x7F.
      // Multiplying by kOnes repeats the byte eight times, so a match becomes zero after the xor.
      // The bound keeps the load inside the text; the byte steps below handle the rest.
      while (j + 8 <= n_) {
        std::uint64_t x;
        std::memcpy(&x, p_ + j, 8);
        if ((HasZeroByte(x ^ (kOnes * quote)) | HasZeroByte(x ^ (kOnes * '\\')) | (x & kHighs)) != 0) break;
        j += 8;
      }
      if (j >= n_) {
        code = kJsonUnclosedString;
        pos_ = n_;
        return false;
      }
      unsigned char c = p_[j];
      if (c == quote) break;
      if (c == '\\') {
        plain = false;
        // A backslash as the last byte of the text counts as an unclosed string. The decoding loop
        // relies on this when it reads the byte after a backslash.
        if (j + 1 >= n_) {
          j = n_;
          continue;
        }
        // A lead byte after the backslash is left for the next round, so that its pair is stepped
        // over whole. Skipping it here would expose the second byte: in backslash, 0x95, 0x5C the
        // 0x5C would pass for another escape.
        j += IsGbkLead(p_[j + 1]) ? 1 : 2;
      } else if (c >= 0x80) {
        plain = false;
        j += (IsGbkLead(c) && j + 1 < n_ && p_[j + 1] != 0) ? 2 : 1;
      } else {
        ++j;
      }
    }
    const std::size_t end = j;
    pos_ = end + 1;
    const std::size_t bytes = end - start;
    if (bytes == 0) {
      out_str = nullptr;
      out_len = 0;
      return true;
    }
    if (bytes > 0xFFFFFFF0u) {
      code = kJsonNoMemory;
      return false;
    }
    // One unit per source byte is enough, as no sequence decodes to more units than it has bytes;
    // the widest case, \n, turns two bytes into CR and LF.
    char16_t* buf = static_cast<char16_t*>(arena_.Alloc(bytes * sizeof(char16_t), alignof(char16_t)));
    const unsigned char* s = p_ + start;
    if (plain) {
      for (std::size_t k = 0; k < bytes; ++k) buf[k] = s[k];
      out_str = buf;
      out_len = static_cast<std::uint32_t>(bytes);
      return true;
    }
    const char16_t* dec = GbkDecodeTable();
    char16_t* o = buf;
    std::size_t k = 0;
    while (k < bytes) {
      unsigned char c = s[k];
      if (c == '\\') {
        unsigned char e = s[k + 1];  // present: the scan never ends right after a backslash
        switch (e) {
          case '"':
          case '\\':
          case '/': *o++ = e; k += 2; continue;
          case 'b': *o++ = u'\b'; k += 2; continue;
          case 't': *o++ = u'\t'; k += 2; continue;
          case 'r': *o++ = u'\r'; k += 2; continue;
          case 'f': *o++ = u'\f'; k += 2; continue;
          case 'n':
            // A line feed escape becomes CR LF, but a CR just written is not doubled: both a\nb
            // and a\r\nb give a, CR, LF, b.
            if (o == buf || o[-1] != u'\r') *o++ = u'\r';
            *o++ = u'\n';
            k += 2;
            continue;
          case 'u':
            if (k + 5 < bytes) {
              int h0 = HexValue(s[k + 2]), h1 = HexValue(s[k + 3]), h2 = HexValue(s[k + 4]), h3 = HexValue(s[k + 5]);
              if ((h0 | h1 | h2 | h3) >= 0) {
                char16_t unit = static_cast<char16_t>(h0 << 12 | h1 << 8 | h2 << 4 | h3);
                if (unit != 0) *o++ = unit;
                k += 6;
                continue;
              }
            }
            break;
          default: break;
        }
        // Any other escape keeps its backslash; the next character is read as usual.
        *o++ = u'\\';
        ++k;
        continue;
      }
      if (c < 0x80) {
        *o++ = c;
        ++k;
      } else if (IsGbkLead(c)) {
        if (k + 1 < bytes && s[k + 1] != 0) {
          *o++ = dec[c << 8 | s[k + 1]];
          k += 2;
        } else {
          *o++ = u'?';
          ++k;
        }
      } else {
        *o++ = dec[c];
        ++k;
      }
    }
    std::size_t len = static_cast<std::size_t>(o - buf);
    // Works only because nothing else was allocated from the arena since `buf`.
    arena_.Shrink(buf, bytes * sizeof(char16_t), len * sizeof(char16_t));
    out_str = buf;
    out_len = static_cast<std::uint32_t>(len);
    return true;
  }

  // A bare token: null, true, false or a number; -6 for anything else.
  int ReadToken(JsonValue& v) {
    const std::size_t start = pos_;
    std::size_t j = start;
    while (j < n_ && !EndsToken(p_[j])) j += (IsGbkLead(p_[j]) && j + 1 < n_ && p_[j + 1] != 0) ? 2 : 1;
    const char* t = reinterpret_cast<const char*>(p_ + start);
    const std::size_t len = j - start;
    pos_ = j;
    if (len == 4 && std::memcmp(t, "null", 4) == 0) {
      v.kind = JsonKind::kNull;
      return kJsonOk;
    }
    if ((len == 4 && std::memcmp(t, "true", 4) == 0) || (len == 5 && std::memcmp(t, "false", 5) == 0)) {
      v.kind = JsonKind::kBoolean;
      v.n = len == 4;
      return kJsonOk;
    }
    char c0 = t[0];
    // The literals above match in lower case only; anything else must begin like a number. The
    // token has at least one byte here, since Parse sends only bytes that do not end a token.
    if (!((c0 >= '0' && c0 <= '9') || c0 == '+' || c0 == '-' || c0 == '.')) return Fail(kJsonBadToken, start);
    // The loop counts characters rather than following a grammar, and the leading sign is left out
    // of the count. So -1.5e-3 passes with one dot, one e and one sign, and 1.2.3 fails at its
    // second dot. Whatever is not a digit after the first character makes the number real.
    int dots = c0 == '.', exps = 0, signs = 0;
    bool real = c0 == '.';
    for (std::size_t k = 1; k < len; ++k) {
      char c = t[k];
      if (c >= '0' && c <= '9') continue;
      if (c == '.') {
        if (++dots > 1) return Fail(kJsonBadToken, start);
      } else if (c == 'e' || c == 'E') {
        if (++exps > 1) return Fail(kJsonBadToken, start);
      } else if (c == '+' || c == '-') {
        if (++signs > 1) return Fail(kJsonBadToken, start);
      } else {
        return Fail(kJsonBadToken, start);
      }
      real = true;
    }
    // The number is kept as its source text and not converted, so 1.50 is written out again as
    // 1.50.
    char* text = static_cast<char*>(arena_.Alloc(len, 1));
    std::memcpy(text, t, len);
    v.p = text;
    v.n = static_cast<std::uint32_t>(len);
    v.kind = real ? JsonKind::kReal : JsonKind::kInteger;
    return kJsonOk;
  }

  int Parse() {
    // Keeps lengths, counts and stack positions within 32 bits, as each entry on the item stack
    // takes at least one byte of text.
    if (n_ > 0x7FFFFFF0u) return Fail(kJsonNoMemory, 0);
    for (;;) {
      while (pos_ < n_ && IsBlank(p_[pos_])) ++pos_;
      // Leaves the loop; the breaks inside the switch only go on to the next token.
      if (pos_ >= n_) break;
      const std::size_t at = pos_;
      const unsigned char c = p_[pos_];
      switch (c) {
        case '{':
        case '[':
          if (!CanTakeValue()) return Fail(kJsonNoMemory, at);
          frames_.push_back({static_cast<std::uint32_t>(items_.size()), c == '{' ? JsonKind::kObject : JsonKind::kArray,
                             c == '{' ? Expect::kNameOrClose : Expect::kValueOrClose});
          ++pos_;
          break;
        case '}':
        case ']': {
          if (frames_.empty()) return Fail(kJsonBadDelimiter, at);
          const Frame& f = frames_.back();
          // A close is refused right after a comma, a name or a colon, so [1,] and {"a":} fail, as
          // does a bracket of the other kind.
          bool ok = c == '}' ? f.kind == JsonKind::kObject &&
                                   (f.expect == Expect::kNameOrClose || f.expect == Expect::kCommaOrClose)
                             : f.kind == JsonKind::kArray &&
                                   (f.expect == Expect::kValueOrClose || f.expect == Expect::kCommaOrClose);
          if (!ok) return Fail(kJsonBadDelimiter, at);
          ++pos_;
          Close();
          break;
        }
        case ',':
          if (frames_.empty() || frames_.back().expect != Expect::kCommaOrClose) return Fail(kJsonBadDelimiter, at);
          frames_.back().expect = frames_.back().kind == JsonKind::kObject ? Expect::kName : Expect::kValue;
          ++pos_;
          break;
        case ':':
          if (frames_.empty() || frames_.back().expect != Expect::kColon) return Fail(kJsonBadDelimiter, at);
          frames_.back().expect = Expect::kMemberValue;
          ++pos_;
          break;
        case '"':
        case '\'': {
          // The state alone decides whether quoted text is a name or a value; both may use single
          // or double quotes.
          bool name = !frames_.empty() &&
                      (frames_.back().expect == Expect::kNameOrClose || frames_.back().expect == Expect::kName);
          if (!name && !CanTakeValue()) return Fail(kJsonNoMemory, at);
          const char16_t* s;
          std::uint32_t len;
          int code = kJsonOk;
          if (!ReadString(s, len, code)) return code;
          if (name) {
            items_.emplace_back();
            items_.back().name = s;
            items_.back().name_len = len;
            frames_.back().expect = Expect::kColon;
          } else {
            JsonValue* v = Slot();
            v->kind = JsonKind::kString;
            v->p = const_cast<char16_t*>(s);
            v->n = len;
            Placed();
          }
          break;
        }
        default: {
          if (!CanTakeValue()) return Fail(kJsonNoMemory, at);
          // ReadToken writes straight into the item stack, so it must not grow that stack while it
          // holds the reference. On failure the half-made entry stays behind, which does no harm
          // because parsing ends.
          int code = ReadToken(*Slot());
          if (code != kJsonOk) return code;
          Placed();
        }
      }
    }
    // Text that runs out inside a container fails, and so does text with nothing but blanks.
    if (!frames_.empty()) return Fail(kJsonUnclosedContainer, n_);
    if (!have_root_) return Fail(kJsonBadToken, n_);
    return kJsonOk;
  }

  const unsigned char* p_;
  const std::size_t n_;
  std::size_t pos_ = 0;
  JsonArena& arena_;
  JsonStore& store_;
  std::vector<Frame> frames_;
  std::vector<JsonMember> items_;
  JsonValue root_;
  bool have_root_ = false;
};

}  // namespace

// For 1000 bytes of text the request is 2000 + 2000 + 256 = 4256 bytes; for 100000 it is 200000 +
// 16384 + 256 = 216640. The tree points into store.arena, so `root` is usable only as long as that
// arena keeps its content.
int JsonParse(std::string_view gbk, JsonStore& store, JsonValue& root, std::size_t& stop) {
  // Members take far more room than their text: a short reply then fits its first block, while a
  // long one, mostly strings, takes about twice its size.
  store.arena.Reserve(gbk.size() * 2 + std::min<std::size_t>(gbk.size() * 2, 16384) + 256);
  Parser parser(gbk, store);
  return parser.Run(root, stop);
}

}  // namespace zevrin
