// A small HTML renderer for the note: enough of the browser's text rules for line-structured notes
// (whitespace collapsing, block boundaries, br, table cells), no layout beyond that.
#include "announce/html_text.h"

#include <cstdint>
#include <cstring>

#include "formats/codec.h"
#include "formats/gbk_text.h"

namespace zevrin {
namespace {

// Turns GBK-encoded HTML into plain text in one pass from left to right. HtmlToText finds runs of
// plain text and hands them to a TextSink, together with the events that tags, whitespace and
// character references stand for. The sink holds blanks and block breaks back until more text
// arrives, so repeated ones merge and trailing ones vanish. Before any event reaches the sink, the
// text run in front of it must be flushed, or the output would come out of order.
struct NamedReference {
  const char* name;
  char32_t code;
};

// The references a note editor writes; others stay as they are in the text.
constexpr NamedReference kNamedReferences[] = {
    {"nbsp", 0xA0},    {"amp", '&'},       {"lt", '<'},        {"gt", '>'},       {"quot", '"'},
    {"apos", '\''},    {"ensp", 0x2002},   {"emsp", 0x2003},   {"thinsp", 0x2009}, {"copy", 0xA9},
    {"reg", 0xAE},     {"trade", 0x2122},  {"middot", 0xB7},   {"bull", 0x2022},  {"hellip", 0x2026},
    {"mdash", 0x2014}, {"ndash", 0x2013},  {"lsquo", 0x2018},  {"rsquo", 0x2019}, {"ldquo", 0x201C},
    {"rdquo", 0x201D}, {"laquo", 0xAB},    {"raquo", 0xBB},    {"times", 0xD7},   {"divide", 0xF7},
    {"deg", 0xB0},     {"plusmn", 0xB1},   {"yen", 0xA5},      {"sect", 0xA7},    {"para", 0xB6},
    {"larr", 0x2190},  {"rarr", 0x2192},   {"uarr", 0x2191},   {"darr", 0x2193},  {"hearts", 0x2665},
};

// Names are in lower case because the parser lowers a tag's name before the lookup. Table cells
// and br are absent, as HtmlToText handles them before it asks IsBlock.
constexpr const char* kBlockElements[] = {
    "address", "article", "aside",  "blockquote", "body",    "caption", "center", "dd",
    "div",     "dl",      "dt",     "fieldset",   "figcaption", "figure", "footer", "form",
    "h1",      "h2",      "h3",     "h4",         "h5",      "h6",      "header", "hr",
    "html",    "li",      "main",   "nav",        "ol",      "p",       "pre",    "section",
    "table",   "tbody",   "tfoot",  "thead",      "tr",      "ul",
};

bool IsBlock(const std::string& name) {
  for (const char* b : kBlockElements)
    if (name == b) return true;
  return false;
}

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Zero, surrogate values and anything above 0x10FFFF are replaced by U+FFFD before conversion. An
// empty conversion result gives "?", so the character still leaves a mark in the text.
std::string CodePointToGbk(char32_t cp) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  std::u16string u;
  if (cp >= 0x10000) {
    cp -= 0x10000;
    // Surrogate pair for code points beyond 16 bits: 0x1F600 less 0x10000 is 0xF600, which gives
    // 0xD83D and 0xDE00.
    u.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    u.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    u.push_back(static_cast<char16_t>(cp));
  }
  std::string g = Utf16ToGbk(u);
  return g.empty() ? std::string("?") : g;
}

// Builds the text line by line: whitespace collapses to one blank inside a line, block boundaries
// end a non-empty line, br always ends one.
class TextSink {
 public:
  void Text(std::string_view t) {
    // Empty text must not flush, or it would write a pending blank or break with nothing after it.
    if (t.empty()) return;
    FlushPending();
    out_.append(t);
    line_has_text_ = true;
  }
  void HardBlank() { Text(" "); }  // &nbsp; and the like do not collapse
  // Blanks at the start of a line or after a pending block break are dropped. Inside a line,
  // several in a row set the same flag and come out as one.
  void Space() {
    if (line_has_text_ && !block_break_pending_) space_pending_ = true;
  }
  void LineBreak() {
    // A pending block break is written first, so "<p>a</p><br>b" gives "a", an empty line, then
    // "b".
    FlushBlockBreak();
    out_.append("\r\n");
    line_has_text_ = false;
    space_pending_ = false;
  }
  void BlockBoundary() {
    // Adjacent boundaries share one flag: "</p></div><div>" after text ends the line once, and on
    // an empty line does nothing.
    if (line_has_text_) block_break_pending_ = true;
    space_pending_ = false;
  }
  void Tab() {
    // The first cell of a row gets no tab, since the line is still empty or about to end;
    // "<tr><td>a</td><td>b</td>" gives "a", a tab, "b".
    if (line_has_text_ && !block_break_pending_) {
      space_pending_ = false;
      Text("\t");
    }
  }
  // A blank or block break still pending is left out, so the text doesn't end in a line break for
  // the last closing tag.
  std::string Take() { return std::move(out_); }

 private:
  void FlushBlockBreak() {
    if (block_break_pending_) {
      out_.append("\r\n");
      line_has_text_ = false;
      block_break_pending_ = false;
    }
  }
  void FlushPending() {
    // The break goes first. The two flags are not set together: BlockBoundary clears the blank,
    // and Space ignores blanks while a break waits.
    FlushBlockBreak();
    if (space_pending_) out_.push_back(' ');
    space_pending_ = false;
  }

  std::string out_;
  bool line_has_text_ = false;
  bool space_pending_ = false;
  bool block_break_pending_ = false;
};

// Decodes the reference at html[pos] ('&'); on success appends it and returns the length consumed.
std::size_t DecodeReference(std::string_view html, std::size_t pos, TextSink* sink) {
  std::size_t semi = html.find(';', pos + 1);
  // Allows up to 11 characters between '&' and ';', so a bare ampersand doesn't pair up with a
  // semicolon far along the text.
  if (semi == std::string_view::npos || semi - pos > 12) return 0;
  std::string_view body = html.substr(pos + 1, semi - pos - 1);
  if (body.empty()) return 0;
  char32_t cp = 0;
  if (body[0] == '#') {
    bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
    std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty()) return 0;
    std::uint32_t v = 0;
    for (char c : digits) {
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return 0;
      v = v * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
      if (v > 0x10FFFF) v = 0x110000;  // stays out of range without overflowing
    }
    cp = v;
  } else {
    bool found = false;
    for (const NamedReference& r : kNamedReferences) {
      if (body == r.name) {
        cp = r.code;
        found = true;
        break;
      }
    }
    if (!found) return 0;
  }
  // These spaces are written as ordinary blanks that don't collapse, while a reference to a tab,
  // CR or blank counts as collapsible whitespace.
  if (cp == 0xA0 || cp == 0x2002 || cp == 0x2003 || cp == 0x2009) sink->HardBlank();
  else if (cp == '\n') sink->LineBreak();
  else if (cp == '\t' || cp == '\r' || cp == ' ') sink->Space();
  else sink->Text(CodePointToGbk(cp));
  // Counts both '&' and ';': "&#x4E2D;" has its semicolon 7 bytes after the start and returns 8.
  return semi - pos + 1;
}

// End of the tag that starts at html[pos] ('<'), honouring quoted attribute values; npos when open.
std::size_t TagEnd(std::string_view html, std::size_t pos) {
  // Holds the open quote character, so the '>' in title="a>b" doesn't end the tag and an
  // apostrophe inside double quotes is plain data.
  char quote = 0;
  for (std::size_t i = pos + 1; i < html.size(); ++i) {
    char c = html[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::string_view::npos;
}

// Position of the closing tag of a raw-text element (script, style), or the end of the text.
std::size_t RawTextEnd(std::string_view html, std::size_t from, const std::string& name) {
  for (std::size_t i = html.find("</", from); i != std::string_view::npos; i = html.find("</", i + 2)) {
    // Later matches leave even less room for the name, so the search can stop here.
    if (html.size() - i - 2 < name.size()) break;
    bool same = true;
    for (std::size_t k = 0; k < name.size(); ++k)
      if (Lower(html[i + 2 + k]) != name[k]) same = false;
    if (same) {
      std::size_t end = TagEnd(html, i);
      return end == std::string_view::npos ? html.size() : end + 1;
    }
  }
  return html.size();
}

}  // namespace

std::string HtmlToText(std::string_view html) {
  TextSink sink;
  std::size_t i = 0;
  // Bytes from run up to i are text already scanned. Each branch that consumes markup or
  // whitespace moves run past it, otherwise the raw bytes would show up in the output.
  std::size_t run = 0;  // start of plain text not yet handed to the sink
  auto flush_run = [&](std::size_t end) {
    if (end > run) sink.Text(html.substr(run, end - run));
  };
  while (i < html.size()) {
    const unsigned char c = static_cast<unsigned char>(html[i]);
    // The byte after a lead byte is skipped unexamined, so half of a two-byte character is not
    // taken for markup. A lead byte at the very end falls through and stays in the run.
    if (gbk::IsLeadByte(c) && i + 1 < html.size()) {
      i += 2;
      continue;
    }
    if (IsHtmlSpace(static_cast<char>(c))) {
      flush_run(i);
      while (i < html.size() && IsHtmlSpace(html[i])) ++i;
      sink.Space();
      run = i;
      continue;
    }
    if (c == '&') {
      flush_run(i);
      std::size_t used = DecodeReference(html, i, &sink);
      if (used == 0) {
        // The '&' was not a reference, so it starts the next run and comes out as written.
        run = i;
        ++i;
      } else {
        i += used;
        run = i;
      }
      continue;
    }
    if (c != '<' || i + 1 >= html.size()) {
      ++i;
      continue;
    }
    const char next = html[i + 1];
    if (html.compare(i, 4, "<!--") == 0) {
      flush_run(i);
      std::size_t end = html.find("-->", i + 4);
      // A comment without an end swallows the rest of the text.
      i = end == std::string_view::npos ? html.size() : end + 3;
      run = i;
      continue;
    }
    if (!(IsAsciiAlpha(next) || next == '/' || next == '!' || next == '?')) {
      ++i;  // a lone '<' is text
      continue;
    }
    flush_run(i);
    std::size_t end = TagEnd(html, i);
    if (end == std::string_view::npos) {
      // The same goes for a tag without its '>': moving run to the end leaves nothing for the
      // final flush.
      i = html.size();
      run = i;
      break;
    }
    std::size_t n = i + 1;
    const bool closing = html[n] == '/';
    if (closing) ++n;
    std::string name;
    // Stops at the first character that is neither letter nor digit, so "<br/>" gives "br".
    // Declarations such as "<!DOCTYPE html>" give an empty name, match nothing below and are
    // dropped.
    while (n < end && (IsAsciiAlpha(html[n]) || (html[n] >= '0' && html[n] <= '9')))
      name.push_back(Lower(html[n++]));
    i = end + 1;
    if (!closing && (name == "script" || name == "style" || name == "title")) {
      i = RawTextEnd(html, i, name);
    } else if (name == "br") {
      sink.LineBreak();
    } else if (name == "td" || name == "th") {
      if (!closing) sink.Tab();
    } else if (IsBlock(name)) {
      sink.BlockBoundary();
    }
    run = i;
  }
  // Hands over the text after the last tag, blank or reference.
  flush_run(html.size());
  return sink.Take();
}

}  // namespace zevrin
