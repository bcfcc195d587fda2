// The panel's shared state helpers and the product's services behind PanelServices.
#include "panel/panel_state.h"

#include "announce/notice.h"
#include "config/deployment.h"
#include "formats/gbk_text.h"
#include "system/system.h"
#include "web/web_request.h"

namespace zevrin {

std::string PanelState::CurrentNickname() const {
  // A lookup with find adds no entry for an unknown account, which operator[] would do.
  auto it = nicknames.find(current_account);
  return it == nicknames.end() ? std::string() : it->second;
}

bool IsWebLink(std::string_view url) {
  auto starts = [&](std::string_view p) {
    // A bare scheme with nothing after it is refused too: at least one more character must follow.
    if (url.size() <= p.size()) return false;
    for (std::size_t i = 0; i < p.size(); ++i) {
      char c = url[i];
      // Only the link's ASCII capitals are folded, so the prefixes passed in must be lower case.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != p[i]) return false;
    }
    return true;
  };
  return starts("http://") || starts("https://");
}

std::string AvatarRequestUrl(std::string_view account) {
  std::string host = AvatarServiceHost();
  while (!host.empty() && host.back() == '/') host.pop_back();
  // Checked after the trailing slashes are removed, so a host made only of slashes counts as not
  // configured.
  if (host.empty() || account.empty()) return {};
  // A configured scheme is kept (tests aim at a local peer); a bare host name is reached over HTTPS.
  const bool has_scheme = gbk::StartsWith(host, "http://") || gbk::StartsWith(host, "https://");
  return (has_scheme ? "" : "https://") + host + "/headimg_dl?dst_uin=" + std::string(account) +
         "&spec=640";
}

namespace {

class ProductServices : public PanelServices {
 public:
  std::string FrameworkAccounts() override { return Host().取框架QQ(); }
  bool GroupList(std::int64_t account, std::vector<HostGroup>* groups) override {
    // Any non-zero result from the host counts as success.
    return Host().取群列表(account, groups) != 0;
  }
  Bytes Avatar(std::string_view account) override {
    const std::string url = AvatarRequestUrl(account);
    // An empty URL skips the request and gives the same empty bytes that callers get on failure.
    return url.empty() ? Bytes() : WebRequest(url);
  }
  std::string Notice() override { return FetchNotice(); }
  std::string DesktopFolder() override { return sys::DesktopFolder(); }
};

}  // namespace

PanelServices& ProductPanelServices() {
  // Built on the first call and kept until the program ends, so presenters may hold the reference.
  static ProductServices services;
  return services;
}

}  // namespace zevrin
