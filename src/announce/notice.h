// The cloud note: fetching it as plain text and cutting the marked texts out of it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zevrin {

// Placeholders the note service accepts for the g_tk query value and the wyctoken cookie.
inline constexpr char kNoticeToken[] = "1524380796";
inline constexpr char kNoticeViewPath[] = "/webapp/json/weiyunShareNoLogin/WeiyunShareView";
inline constexpr char kNoticeHeaders[] =
    "Content-Type: application/json;charset=utf-8\r\n"
    "User-Agent: Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko";
inline constexpr char kNoteHtmlPath[] = "data['rsp_body']['RspMsg_body']['note_list'][0]['html_content']";

// Longest answer of the note service taken in; a longer one counts as a failed fetch.
inline constexpr std::size_t kNoteBodyCap = std::size_t{8} << 20;

// The note as plain text from the deployment's share link; empty when there is no link or the fetch
// fails.
std::string FetchNotice();
// The same for a given share link (scheme and port are kept; the share key is its last segment).
std::string FetchNoticeFrom(std::string_view share_link);

// 10000 x milliseconds since 1970 + a random 0..9998, in decimal digits.
std::string NoticeSeq();
// The view request's JSON body: two members holding JSON texts as strings.
std::string NoticeRequestBody(std::string_view seq, std::string_view share_password,
                              std::string_view share_key);

// The text between the first start marker and the next end marker after it; "#引号" in a marker
// stands for a double quote. Empty when either marker is missing.
std::string TextBetween(std::string_view text, std::string_view start_marker,
                        std::string_view end_marker);

// Byte-wise comparison as unsigned bytes, a prefix being the smaller: <0, 0 or >0.
int CompareVersions(std::string_view a, std::string_view b);

}  // namespace zevrin
