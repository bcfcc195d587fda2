// Fetching the note from the share view endpoint as plain text.
#include "announce/notice.h"

#include "announce/html_text.h"
#include "config/deployment.h"
#include "formats/codec.h"
#include "formats/script_helpers.h"
#include "web/web_request.h"

namespace zevrin {

namespace {

// The note's HTML out of the service's answer; an answer that is not JSON is taken as the note itself.
// The script reader parses strictly and drops raw line feeds first, as the service's own client does.
std::string NoteHtml(const std::string& answer) {
  ScriptJson json;
  json.SetName("da");
  json.Init();
  if (!json.Parse(answer)) return answer;
  std::string html = json.GetText(kNoteHtmlPath);
  json.Destroy();
  return html;
}

}  // namespace

std::string FetchNotice() { return FetchNoticeFrom(NoticeShareLink()); }

std::string FetchNoticeFrom(std::string_view share_link) {
  const std::size_t scheme = share_link.find("://");
  if (share_link.empty() || scheme == std::string_view::npos) return {};
  const std::size_t path = share_link.find('/', scheme + 3);
  const std::string_view origin = share_link.substr(0, path);
  const std::string_view share_key = share_link.substr(share_link.rfind('/') + 1);

  WebRequestOptions options;
  options.method = 1;
  options.body = NoticeRequestBody(NoticeSeq(), "", share_key);
  options.headers = kNoticeHeaders;
  options.cookies = std::string("wyctoken=") + kNoticeToken;
  options.max_body_bytes = kNoteBodyCap;
  // Twice the per-phase time-out: a note that drips in must not hold the panel or a message long.
  options.deadline_ms = DeadlineIn(2 * 15000);
  std::string url(origin);
  url.append(kNoticeViewPath);
  url.append("?refer=unknown_windows&g_tk=");
  url.append(kNoticeToken);
  const Bytes answer = WebRequest(url, options);
  if (answer.empty()) return {};
  return HtmlToText(NoteHtml(RecodeBytes(answer)));
}

}  // namespace zevrin
