// Runs custom commands over HttpSession and picks the reply out of the answer by its JSON path.
#include "customapi/custom_command.h"

#include "announce/notice.h"
#include "config/deployment.h"
#include "config/settings.h"
#include "formats/gbk_text.h"
#include "formats/json.h"
#include "hostapi/host_api.h"
#include "web/http_session.h"
#include "web/web_request.h"

namespace zevrin {
namespace {

constexpr char kParseFailed[] = "数据解析失败，请查看发送内容是否设置正确！";
constexpr std::int32_t kParseFailedColor = 16777215;      // white
constexpr std::int32_t kParseFailedBackground = 255;      // red as a Windows colour value

struct CommandSettings {
  std::string url;
  std::string method;
  std::string params;
  std::string content;
};

CommandSettings ReadCommand(std::string_view command) {
  CommandSettings s;
  s.url = ReadSetting(kCustomApiFile, command, kKeyApiUrl, "");
  s.params = ReadSetting(kCustomApiFile, command, kKeyApiParams, "");
  s.method = ReadSetting(kCustomApiFile, command, kKeyApiMethod, "");
  s.content = ReadSetting(kCustomApiFile, command, kKeyApiContent, "");
  return s;
}

void LogParseFailure() { Host().输出日志(kParseFailed, kParseFailedColor, kParseFailedBackground); }

// The API's answer to one request of the command; the parameters travel as the body whatever the
// method. With `parse`, the answer is read as JSON and an answer that is not JSON is logged.
struct ApiAnswer {
  HttpSession session;
  std::string text;
  JsonDocument doc;
  bool json = false;

  ApiAnswer(const CommandSettings& s, bool parse) {
    session.OpenRequest(s.method, s.url);
    session.SendText(s.params);
    text = session.ResponseText();
    if (!parse) return;
    json = doc.Load(text);
    if (!json) LogParseFailure();
  }
};

}  // namespace

std::string ExtractionPath(std::string_view field) {
  return TextBetween(std::string(field), "[json=", "]");
}

std::string CommandSendType(std::string_view command) {
  return ReadSetting(kCustomApiFile, command, kKeyApiSendType, "");
}

std::string RunTextCommand(std::string_view command) {
  const CommandSettings s = ReadCommand(command);
  if (s.content.empty()) return ApiAnswer(s, false).text;
  ApiAnswer a(s, true);
  return a.json ? a.doc.TextAt(ExtractionPath(s.content)) : std::string();
}

Bytes RunPictureCommand(std::string_view command) {
  const CommandSettings s = ReadCommand(command);
  if (s.content.empty()) return DownloadUrl(s.url + "?" + s.params);
  ApiAnswer a(s, true);
  // An API that answers with the image itself works this way.
  if (!a.json) return a.session.ResponseBytes();
  return DownloadUrl(a.doc.TextAt(ExtractionPath(s.content)), a.session.Deadline());
}

std::string RunVideoCommand(std::string_view command) {
  const CommandSettings s = ReadCommand(command);
  if (s.content.empty()) return s.url + "?" + s.params;
  ApiAnswer a(s, true);
  return a.json ? a.doc.TextAt(ExtractionPath(s.content)) : a.text;
}

std::string AvatarUrl(std::int64_t account) {
  std::string host = AvatarServiceHost();
  while (!host.empty() && host.back() == '/') host.pop_back();
  if (host.empty()) return {};
  // A configured scheme is kept (tests aim at a local peer); a bare host name gets "http://".
  const bool has_scheme = gbk::StartsWith(host, "http://") || gbk::StartsWith(host, "https://");
  return (has_scheme ? "" : "http://") + host + "/qzonelogo/" + std::to_string(account) + "/1/0";
}

Bytes AccountAvatar(std::int64_t account) {
  const std::string url = AvatarUrl(account);
  if (url.empty()) return {};
  WebRequestOptions options;
  options.deadline_ms = DeadlineIn(2 * 15000);  // twice the per-phase time-out, as for the note
  return WebRequest(url, options);
}

}  // namespace zevrin
