// The streamed reply reader: an event stream read line by line as its pieces arrive, its answer handed
// out as soon as it is certain; any other body kept and read whole at the end by the same rules.
#include <algorithm>
#include <string>
#include <string_view>

#include "conversation/chat_exchange.h"
#include "conversation/reply_reader.h"
#include "conversation/reply_rules.h"
#include "formats/codec.h"
#include "formats/gbk_text.h"

namespace zevrin {
namespace {

constexpr std::string_view kOpenTag = "<think>", kCloseTag = "</think>";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// `part` is a beginning of `word` and shorter than it.
bool BeginsWord(std::string_view part, std::string_view word) {
  return part.size() < word.size() && word.substr(0, part.size()) == part;
}

// The answer as WithoutReasoning leaves it, decided piece by piece: nothing inside <think>…</think>
// comes out, a tag may be split over two pieces, and the blanks between the reasoning and the answer
// are dropped. A lone </think> (reasoning written without its opening tag) is known only when it comes:
// the text before it may be out already; the final reading leaves it out all the same.
class ThinkFilter {
 public:
  void Take(std::string_view text, std::string* out);
  // The end: a held '<' was text after all; an unclosed block was reasoning.
  void Flush(std::string* out);

 private:
  void Emit(std::string_view text, std::string* out);

  std::string held_;    // a '<' that may begin a tag, with what followed it
  std::string blanks_;  // blanks before the answer's first other character
  bool inside_ = false;
  bool opened_ = false;       // an opening tag came
  bool lone_closed_ = false;  // the first closing tag came before any opening one
  bool started_ = false;      // a character other than a blank is out (since the lone closing tag)
};

void ThinkFilter::Take(std::string_view text, std::string* out) {
  std::string joined;
  std::string_view work = text;
  if (!held_.empty()) {
    joined = std::move(held_);
    held_.clear();
    joined.append(text);
    work = joined;
  }
  // '<' is below every GBK trail byte, so a byte search never matches inside a character.
  std::size_t i = 0;
  while (i < work.size()) {
    if (inside_) {
      const std::size_t close = work.find(kCloseTag, i);
      if (close == std::string_view::npos) {
        const std::size_t lt = work.rfind('<');
        if (lt != std::string_view::npos && lt >= i && BeginsWord(work.substr(lt), kCloseTag))
          held_ = std::string(work.substr(lt));
        return;
      }
      inside_ = false;
      i = close + kCloseTag.size();
      continue;
    }
    const std::size_t lt = work.find('<', i);
    if (lt == std::string_view::npos) {
      Emit(work.substr(i), out);
      return;
    }
    Emit(work.substr(i, lt - i), out);
    const std::string_view rest = work.substr(lt);
    if (rest.substr(0, kOpenTag.size()) == kOpenTag) {
      inside_ = opened_ = true;
      i = lt + kOpenTag.size();
    } else if (rest.substr(0, kCloseTag.size()) == kCloseTag && !opened_ && !lone_closed_) {
      lone_closed_ = true;
      started_ = false;
      blanks_.clear();
      i = lt + kCloseTag.size();
    } else if (BeginsWord(rest, kOpenTag) || BeginsWord(rest, kCloseTag)) {
      held_ = std::string(rest);
      return;
    } else {
      Emit("<", out);
      i = lt + 1;
    }
  }
}

void ThinkFilter::Emit(std::string_view text, std::string* out) {
  if (text.empty()) return;
  if (!started_) {
    std::size_t k = 0;
    while (k < text.size() && IsBlank(text[k])) ++k;
    blanks_.append(text.substr(0, k));
    if (k == text.size()) return;
    // Without any tag the answer keeps its leading blanks, as the whole reading does.
    if (!opened_ && !lone_closed_) out->append(blanks_);
    blanks_.clear();
    started_ = true;
    text.remove_prefix(k);
  }
  out->append(text);
}

void ThinkFilter::Flush(std::string* out) {
  if (inside_) {
    held_.clear();
    return;
  }
  const std::string held = std::move(held_);
  held_.clear();
  Emit(held, out);
  if (!started_ && !opened_ && !lone_closed_) out->append(blanks_);
  blanks_.clear();
}

// The text with the key masked as MaskKey masks it, decided piece by piece: an end that may be the
// beginning of the key waits for what follows.
class KeyMasker {
 public:
  explicit KeyMasker(std::string_view key) : key_(key) {}
  void Take(std::string_view text, std::string* out) {
    if (text.empty()) return;
    if (key_.empty()) {
      out->append(text);
      return;
    }
    held_.append(text);
    // The first character start within the last key-size-1 bytes from which the rest begins the key.
    const std::size_t window = key_.size() - 1;
    std::size_t cut = held_.size();
    for (std::size_t i = 0; i < held_.size(); i += gbk::CharWidthAt(held_, i)) {
      const std::size_t tail = held_.size() - i;
      if (tail <= window && held_[i] == key_[0] && key_.compare(0, tail, held_, i, tail) == 0) {
        cut = i;
        break;
      }
    }
    if (cut == 0) return;
    out->append(MaskKey(std::string_view(held_).substr(0, cut), key_));
    held_.erase(0, cut);
  }
  void Flush(std::string* out) {
    if (!held_.empty()) out->append(MaskKey(held_, key_));
    held_.clear();
  }

 private:
  std::string key_;
  std::string held_;
};

enum class Mode {
  kUndecided,  // nothing but a byte-order mark and blanks yet, or too little to tell
  kWhole,      // not an event stream: kept, read whole at the end
  kSeekData,   // said to be an event stream but not begun as one: kept until a data field shows
  kStream,     // an event stream, read line by line
};

}  // namespace

struct StreamReader::State {
  explicit State(std::string_view k) : key(k), masker(k) {}

  std::string key;
  int status = 0;
  std::string headers;
  bool begun = false;
  Mode mode = Mode::kUndecided;
  // kStream: the line not ended yet; otherwise every byte so far.
  std::string body;
  std::size_t scanned = 0;  // bytes of `body` already searched (for a line end, or for "data:")
  reply_rules::EventLines lines;
  std::size_t content_seen = 0;  // bytes of the stream's content (or refusal) given to the filter
  std::size_t refusal_seen = 0;
  ThinkFilter think;
  KeyMasker masker;

  void Decide();
  void Seek();
  void StartStream(std::size_t at);
  void ReadLines();
  void ReadLine(std::string_view raw);
  void HandOut(std::string* out);
};

void StreamReader::State::Decide() {
  std::string_view v = body;
  if (BeginsWord(v, kByteOrderMark)) return;
  std::size_t at = v.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
  while (at < v.size() && IsBlank(v[at])) ++at;
  if (at == v.size()) return;
  const std::string_view text = v.substr(at);
  if (text[0] == '{' || text[0] == '[') {
    mode = Mode::kWhole;
    return;
  }
  for (std::string_view start : reply_rules::kEventStreamFields) {
    if (text.substr(0, start.size()) == start) {
      StartStream(at);
      return;
    }
  }
  for (std::string_view start : reply_rules::kEventStreamFields)
    if (BeginsWord(text, start)) return;  // one more byte tells
  if (!reply_rules::SaysEventStream(headers)) {
    mode = Mode::kWhole;
    return;
  }
  mode = Mode::kSeekData;
  Seek();
}

// Only the bytes new since the last search are searched (with the few before them that could begin
// the field), so a body that arrives in many pieces is still read once.
void StreamReader::State::Seek() {
  constexpr std::string_view kData = "data:";
  const std::size_t from = scanned >= kData.size() - 1 ? scanned - (kData.size() - 1) : 0;
  scanned = body.size();
  if (body.find(kData, from) == std::string::npos) return;
  std::size_t at = body.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0 ? kByteOrderMark.size() : 0;
  while (at < body.size() && IsBlank(body[at])) ++at;
  StartStream(at);
}

void StreamReader::State::StartStream(std::size_t at) {
  mode = Mode::kStream;
  body.erase(0, at);
  scanned = 0;
  ReadLines();
}

void StreamReader::State::ReadLines() {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = body.find('\n', scanned);
    if (end == std::string::npos) break;
    std::string_view line(body.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ReadLine(line);
    start = scanned = end + 1;
    if (lines.ended()) {
      body.clear();
      scanned = 0;
      return;
    }
  }
  body.erase(0, start);
  scanned = body.size();
}

void StreamReader::State::ReadLine(std::string_view raw) {
  // Only data fields carry anything; the rest (event:, id:, comments) is never recoded.
  if (raw.substr(0, 5) != "data:") return;
  lines.Line(RecodeBytes(raw));
}

void StreamReader::State::HandOut(std::string* out) {
  const reply_rules::Choice& c = lines.choice();
  std::string text;
  if (c.content.size() > content_seen) {
    think.Take(std::string_view(c.content).substr(content_seen), &text);
    content_seen = c.content.size();
  } else if (content_seen == 0 && c.refusal.size() > refusal_seen) {
    // A refusal is the answer only while no content came.
    think.Take(std::string_view(c.refusal).substr(refusal_seen), &text);
    refusal_seen = c.refusal.size();
  }
  masker.Take(text, out);
}

StreamReader::StreamReader(std::string_view key) : state_(std::make_unique<State>(key)) {}
StreamReader::~StreamReader() = default;

bool StreamReader::begun() const { return state_->begun; }

void StreamReader::Begin(int status, std::string_view headers) {
  State& s = *state_;
  s.begun = true;
  s.status = status;
  s.headers = std::string(headers);
  // An error status is read whole, whatever its body looks like.
  if (status < 200 || status >= 300) s.mode = Mode::kWhole;
}

std::string StreamReader::Feed(std::string_view piece) {
  State& s = *state_;
  if (!s.begun) Begin(200, {});
  std::string out;
  switch (s.mode) {
    case Mode::kWhole:
      s.body.append(piece);
      return out;
    case Mode::kUndecided:
      s.body.append(piece);
      s.Decide();
      break;
    case Mode::kSeekData:
      s.body.append(piece);
      s.Seek();
      break;
    case Mode::kStream:
      if (s.lines.ended()) return out;
      s.body.append(piece);
      // Most pieces end no line: nothing to read yet.
      if (piece.find('\n') == std::string_view::npos) {
        s.scanned = s.body.size();
        return out;
      }
      s.ReadLines();
      break;
  }
  if (s.mode == Mode::kStream) s.HandOut(&out);
  return out;
}

ReplyReading StreamReader::Finish(std::string* rest) {
  State& s = *state_;
  if (s.mode != Mode::kStream) {
    ReplyReading r = ReadReply(s.status, s.headers, s.body, s.key);
    if (rest != nullptr && r.failure == ReplyFailure::kNone) *rest = MaskKey(r.answer, s.key);
    return r;
  }
  // The last line may have no line end.
  if (!s.lines.ended() && !s.body.empty()) {
    std::string_view line = s.body;
    if (line.back() == '\r') line.remove_suffix(1);
    s.ReadLine(line);
    s.body.clear();
  }
  std::string more;
  s.HandOut(&more);
  std::string held;
  s.think.Flush(&held);
  s.masker.Take(held, &more);
  s.masker.Flush(&more);
  ReplyReading r = reply_rules::Conclude(s.status, s.lines.readable(), s.lines.choice(), s.lines.error(),
                                         s.lines.usage(), s.key);
  reply_rules::FailIfBrokenOff(s.lines, &r);
  if (rest != nullptr && r.failure == ReplyFailure::kNone) *rest = std::move(more);
  return r;
}

}  // namespace zevrin
