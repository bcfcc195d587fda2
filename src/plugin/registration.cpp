// Registration record builder.
#include "plugin/registration.h"

#include "formats/gbk_text.h"
#include "hostapi/operation_names.h"

namespace zevrin {
namespace {

bool IsForbiddenInName(unsigned char c) {
  switch (c) {
    case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
    case '\'': case '\r': case '\n':
      return true;
    default:
      return false;
  }
}

// Leading and trailing ASCII and full-width blanks removed, stepping over double-byte characters.
std::string TrimBlanks(std::string_view text) {
  std::string front = gbk::TrimLeadingBlanks(text);
  std::size_t keep = 0;  // end of the last character that is not a blank
  for (std::size_t i = 0; i < front.size();) {
    unsigned char c = static_cast<unsigned char>(front[i]);
    // A lead byte at the very end has no partner and counts as one character, which keeps the read
    // of front[i + 1] below inside the string.
    std::size_t w = (gbk::IsLeadByte(c) && i + 1 < front.size()) ? 2 : 1;
    bool blank = (w == 1 && c == ' ') ||
                 (w == 2 && c == 0xA1 && static_cast<unsigned char>(front[i + 1]) == 0xA1);
    i += w;
    // Blanks between words survive because a later character moves keep past them: "a b  " ends
    // with keep at 3, and only the last two blanks are cut.
    if (!blank) keep = i;
  }
  front.resize(keep);
  return front;
}

// Starts with a comma, so a member must already stand before it. The value goes in as it is;
// callers escape or clean it first.
void AppendString(std::string& out, const char* name, const std::string& value) {
  out += ",\"";
  out += name;
  out += "\":\"";
  out += value;
  out += '"';
}

void AppendNumber(std::string& out, const char* name, std::intptr_t value) {
  out += ",\"";
  out += name;
  out += "\":";
  out += std::to_string(value);
}

}  // namespace

std::string CleanAppName(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (gbk::IsLeadByte(c) && i + 1 < name.size()) {
      out.append(name.substr(i, 2));  // a trail byte may equal '\\' or '|'
      i += 2;
      continue;
    }
    if (!IsForbiddenInName(c)) out.push_back(static_cast<char>(c));
    ++i;
  }
  return out;
}

std::string EscapeRecordText(std::string_view text) {
  // Backslashes go first because the later steps add some of their own: a"b becomes a\"b, while
  // doubling afterwards would give a\\"b and end the string at the quote.
  std::string s = gbk::ReplaceAll(text, "\\", "\\\\");
  s = gbk::ReplaceAll(s, "\"", "\\\"");
  s = gbk::ReplaceAll(s, "\r", "\\r");
  return gbk::ReplaceAll(s, "\n", "\\n");
}

void RegistrationBuilder::SetName(std::string_view name) { name_ = CleanAppName(name); }

void RegistrationBuilder::RequestOperation(int position, std::string_view description) {
  if (position < 1 || position > kOperationNameCount) return;
  // Trimming follows escaping, so a line break is by then a backslash and a letter, not a blank: a
  // description of just "\n" still makes an entry.
  std::string desc = TrimBlanks(EscapeRecordText(description));
  if (desc.empty()) return;
  requested_ += '"';
  // Positions count from 1, so 25 reads element 24; the range check above keeps the index inside
  // the table.
  requested_ += kOperationNames[position - 1];
  requested_ += "\":{\"desc\":\"";
  requested_ += desc;
  // Each entry ends in a comma and is added to the earlier ones. Nothing drops duplicates: asking
  // twice for a position writes its key twice.
  requested_ += "\"},";
}

void RegistrationBuilder::RequestOperations(std::initializer_list<int> positions,
                                            std::string_view description) {
  for (int p : positions) RequestOperation(p, description);
}

std::string RegistrationBuilder::Write() const {
  std::string out = "{\"sdkv\":\"5.1.7\"";
  AppendString(out, "appname", name_);
  AppendString(out, "author", author_);
  AppendString(out, "appv", version_);
  AppendString(out, "describe", description_);
  // An address that was never set is still written, as 0, so the record has the same members
  // whatever was registered.
  AppendNumber(out, "getticketaddres", ticket_);
  AppendNumber(out, "getvefcodeaddres", vefcode_);
  AppendNumber(out, "useproaddres", start_);
  AppendNumber(out, "banproaddres", end_);
  AppendNumber(out, "unitproaddres", unload_);
  AppendNumber(out, "setproaddres", settings_);
  AppendNumber(out, "friendmsaddres", friend_message_);
  AppendNumber(out, "groupmsaddres", group_message_);
  AppendNumber(out, "ChannelFunc", channel_);
  AppendNumber(out, "eventmsaddres", event_);
  AppendNumber(out, "PmDealFunc", private_deal_);
  out += ",\"data\":{\"needapilist\":{";
  std::string_view list = requested_;
  // Drops the comma after the last entry. Only the view shrinks; requested_ keeps its comma, so
  // more requests and another Write still work.
  if (!list.empty() && list.back() == ',') list.remove_suffix(1);
  out += list;
  out += "}}}";
  return out;
}

}  // namespace zevrin
