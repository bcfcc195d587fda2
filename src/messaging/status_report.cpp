// Builds the run-status report from the system port, the global settings and the start time.
#include "messaging/status_report.h"

#include <initializer_list>

#include "config/settings.h"
#include "formats/gbk_text.h"
#include "hostapi/host_api.h"
#include "system/build_info.h"
#include "system/process_state.h"
#include "system/system.h"

namespace zevrin {
namespace {

constexpr char kReportHead[] =
    "GPT运行状态\r\n系统版本：%s\r\n当前Key：%s\r\n当前模型：%s\r\n插件名称：%s\r\n插件作者：%s\r\n"
    "插件版本：%s\r\n框架：小栗子";
constexpr char kReportTail[] = "\r\n运行时长：%s";
constexpr char kUnknownDevice[] = "未知设备";

// Fills the "%s" of a fixed template piece in order. Inserted values are never scanned again, so a
// "%s" inside a value stays literal.
std::string Fill(std::string_view piece, std::initializer_list<std::string_view> values) {
  std::string out;
  auto next = values.begin();
  std::size_t pos = 0;
  while (pos < piece.size()) {
    std::size_t hit = gbk::Find(piece, "%s", pos);
    if (hit == std::string_view::npos) break;
    out.append(piece.substr(pos, hit - pos));
    if (next != values.end()) out.append(*next++);
    pos = hit + 2;
  }
  if (pos < piece.size()) out.append(piece.substr(pos));
  return out;
}

}  // namespace

std::string FormatUptime(std::int64_t seconds) {
  // The magnitude in unsigned arithmetic so that the most negative count cannot overflow.
  std::uint64_t count = seconds < 0 ? 0 - static_cast<std::uint64_t>(seconds)
                                    : static_cast<std::uint64_t>(seconds);
  const std::uint64_t days = count / 86400;
  const std::uint64_t hours = count % 86400 / 3600;
  const std::uint64_t minutes = count % 3600 / 60;
  const std::uint64_t secs = count % 60;
  std::string out;
  if (days != 0) out += std::to_string(days) + "天";
  if (hours != 0) out += std::to_string(hours) + "时";
  if (minutes != 0) out += std::to_string(minutes) + "分";
  if (secs != 0) out += std::to_string(secs) + "秒";
  return out;
}

std::string MaskForReport(std::string_view gbk_text) {
  const std::size_t chars = gbk::CharCount(gbk_text);
  if (chars <= 4) return std::string(gbk_text);
  std::size_t masked = chars - 4;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < masked; ++i) {
    const bool pair = gbk::IsLeadByte(static_cast<unsigned char>(gbk_text[pos])) &&
                      pos + 1 < gbk_text.size();
    pos += pair ? 2 : 1;
  }
  return std::string(masked, '*') + std::string(gbk_text.substr(pos));
}

std::string StatusReport() {
  const std::string host_version = Host().取框架版本();
  std::string product = sys::ProductName();
  if (product.empty()) product = kUnknownDevice;
  const std::string key =
      MaskForReport(ReadSetting(kGlobalConfigFile, kGlobalSection, kKeyGlobalKey, kDefaultGlobalKey));
  const std::string model =
      ReadSetting(kGlobalConfigFile, kGlobalSection, kKeyGlobalModel, kDefaultGlobalModel);
  const std::int64_t uptime = NowUnixSeconds() - StartTime();
  return Fill(kReportHead, {product, key, model, kAppName, kAuthorName, kPluginVersion}) +
         host_version + Fill(kReportTail, {FormatUptime(uptime)});
}

}  // namespace zevrin
