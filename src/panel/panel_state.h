// What the panel's presenters share: the current account and its nicknames, the outside services they
// call (host, note, avatar, desktop), and the interface a page presenter offers the panel.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "formats/codec.h"
#include "hostapi/host_api.h"

namespace zevrin {

struct PanelState {
  std::string current_account;                    // decimal QQ number; empty when none is selected
  std::map<std::string, std::string> nicknames;   // AccountNicknames: account text -> nickname
  // The current account's nickname, empty when it has none.
  std::string CurrentNickname() const;
};

// Everything a presenter needs from outside the panel; tests put a fake here.
class PanelServices {
 public:
  virtual ~PanelServices() = default;
  virtual std::string FrameworkAccounts() = 0;  // 取框架QQ: JSON text
  virtual bool GroupList(std::int64_t account, std::vector<HostGroup>* groups) = 0;  // 取群列表
  virtual Bytes Avatar(std::string_view account) = 0;  // image bytes; empty on failure
  virtual std::string Notice() = 0;                     // the note as plain text (FetchNotice)
  virtual std::string DesktopFolder() = 0;              // GBK, with a trailing separator
};

// The real services: the host's operations, the note fetch, the avatar service, the user's desktop.
PanelServices& ProductPanelServices();

// The avatar URL of an account on the deployment's avatar host; empty when no host is configured.
std::string AvatarRequestUrl(std::string_view account);

// A page presenter as the panel sees it. The panel calls these at the steps of its opening and of an
// account change; pages that need neither leave them empty.
class PanelPage {
 public:
  virtual ~PanelPage() = default;
  // Once per opening, after the accounts and the account settings are loaded.
  virtual void OnPanelOpening() {}
  // The current account changed (also once at opening when an account is listed).
  virtual void OnAccountChanged() {}
};

// Links from the note or our own pages open in the browser only when they are web addresses: a
// shell "open" of any other text could start a program or a file.
bool IsWebLink(std::string_view url);

}  // namespace zevrin
