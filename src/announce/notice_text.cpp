// The note's request body and seq, and cutting marked texts out of the note.
#include "announce/notice.h"

#include <chrono>
#include <cstdint>
#include <random>

#include "formats/gbk_text.h"
#include "formats/json.h"

namespace zevrin {
namespace {

// The share key goes into a JSON text that is itself a JSON string: escaped once for each level.
std::string EscapeTwice(std::string_view text) { return EscapeJsonString(EscapeJsonString(text)); }

}  // namespace

std::string NoticeSeq() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> pick(0, 9998);
  return std::to_string(static_cast<std::int64_t>(ms) * 10000 + pick(random));
}

std::string NoticeRequestBody(std::string_view seq, std::string_view share_password,
                              std::string_view share_key) {
  std::string body =
      "{\"req_header\":\"{\\\"seq\\\":";
  body.append(seq);
  body.append(
      ",\\\"type\\\":1,\\\"cmd\\\":12002,\\\"appid\\\":30113,\\\"version\\\":3,\\\"major_version\\\":3,"
      "\\\"minor_version\\\":3,\\\"fix_version\\\":3,\\\"wx_openid\\\":\\\"\\\",\\\"user_flag\\\":0}\","
      "\"req_body\":\"{\\\"ReqMsg_body\\\":{\\\"ext_req_head\\\":{\\\"token_info\\\":{\\\"token_type\\\":0,"
      "\\\"login_key_type\\\":1,\\\"login_key_value\\\":\\\"\\\"},\\\"language_info\\\":{\\\"language_type\\\":2052}},"
      "\\\".weiyun.WeiyunShareViewMsgReq_body\\\":{\\\"share_pwd\\\":\\\"");
  body.append(EscapeTwice(share_password));
  body.append("\\\",\\\"share_key\\\":\\\"");
  body.append(EscapeTwice(share_key));
  body.append("\\\"}}}\"}");
  return body;
}

std::string TextBetween(std::string_view text, std::string_view start_marker,
                        std::string_view end_marker) {
  const std::string start = gbk::ReplaceAll(start_marker, "#引号", "\"");
  const std::string end = gbk::ReplaceAll(end_marker, "#引号", "\"");
  const std::size_t s = gbk::Find(text, start);
  if (s == std::string_view::npos) return {};
  const std::size_t from = s + start.size();
  const std::size_t e = gbk::Find(text, end, from);
  if (e == std::string_view::npos) return {};
  return std::string(text.substr(from, e - from));
}

int CompareVersions(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]);
    const unsigned char y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace zevrin
