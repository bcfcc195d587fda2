// Compact JSON output of the tree (GBK), and the escaper for JSON strings built from GBK text.
#include <cstring>
#include <vector>

#include "formats/codec_tables.h"
#include "formats/json.h"
#include "formats/json_model.h"

namespace zevrin {
namespace {

// Quoted string with exactly the escapes of the document's output; names also write "/" as "\/".
void WriteString(const char16_t* s, std::uint32_t n, bool is_name, std::string& out) {
  const std::uint16_t* enc = GbkEncodeTable();
  out.push_back('"');
  for (std::uint32_t i = 0; i < n; ++i) {
    char16_t u = s[i];
    if (u >= 0x80) {
      if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        out.push_back('?');
        ++i;
        continue;
      }
      std::uint16_t code = enc[u];
      if (code >= 0x100) out.push_back(static_cast<char>(code >> 8));
      out.push_back(static_cast<char>(code & 0xFF));
      continue;
    }
    switch (u) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/':
        if (is_name) {
          out += "\\/";
        } else {
          out.push_back('/');
        }
        break;
      default: out.push_back(static_cast<char>(u));
    }
  }
  out.push_back('"');
}

void WriteScalar(const JsonValue& v, std::string& out) {
  switch (v.kind) {
    case JsonKind::kNull: out += "null"; break;
    case JsonKind::kBoolean: out += v.n ? "true" : "false"; break;
    case JsonKind::kReal:
    case JsonKind::kInteger: out.append(v.num(), v.n); break;
    case JsonKind::kString: WriteString(v.str(), v.n, false, out); break;
    default: break;
  }
}

}  // namespace

void JsonWrite(const JsonValue& root, std::string& out) {
  out.reserve(out.size() + 1024);
  struct Open {
    const JsonValue* v;
    std::uint32_t next;
  };
  std::vector<Open> stack;
  const JsonValue* v = &root;
  for (;;) {
    // Write v; a container is opened and its children follow.
    if (v->kind == JsonKind::kArray || v->kind == JsonKind::kObject) {
      out.push_back(v->kind == JsonKind::kArray ? '[' : '{');
      stack.push_back({v, 0});
    } else {
      WriteScalar(*v, out);
    }
    v = nullptr;
    while (!stack.empty()) {
      Open& top = stack.back();
      if (top.next < top.v->n) {
        if (top.next > 0) out.push_back(',');
        if (top.v->kind == JsonKind::kArray) {
          v = &top.v->items()[top.next++];
        } else {
          const JsonMember& m = top.v->members()[top.next++];
          WriteString(m.name, m.name_len, true, out);
          out.push_back(':');
          v = &m.value;
        }
        break;
      }
      out.push_back(top.v->kind == JsonKind::kArray ? ']' : '}');
      stack.pop_back();
    }
    if (v == nullptr) return;
  }
}

std::string EscapeJsonString(std::string_view gbk) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(gbk.size() + gbk.size() / 8 + 8);
  const std::size_t n = gbk.size();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(gbk.data());
  for (std::size_t i = 0; i < n; ++i) {
    // Bytes that stand as they are go out as one run: the persona goes through here on every message.
    const std::size_t run = i;
    while (i < n) {
      const unsigned char b = p[i];
      if (!IsGbkLead(b)) {
        if (b < 0x20 || b == '"' || b == '\\') break;
        ++i;
      } else if (i + 1 < n && p[i + 1] >= 0x40 && p[i + 1] != 0x7F && p[i + 1] != 0xFF) {
        i += 2;
      } else {
        break;
      }
    }
    if (i > run) out.append(gbk.data() + run, i - run);
    if (i == n) break;
    unsigned char c = p[i];
    if (IsGbkLead(c)) {
      if (i + 1 < n && gbk[i + 1] != '\0') {
        unsigned char t = static_cast<unsigned char>(gbk[i + 1]);
        // A pair whose second byte is no trail byte reads as one '?' anyway; never let its second
        // byte stand bare in the output, where it could be a quote or a control character.
        if (t >= 0x40 && t != 0x7F && t != 0xFF) {
          out.push_back(static_cast<char>(c));
          out.push_back(static_cast<char>(t));
        } else {
          out.push_back('?');
        }
        ++i;
      } else {
        out.push_back('?');
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out;
}

}  // namespace zevrin
