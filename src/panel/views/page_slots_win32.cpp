// The factories of the page and window slots that other files provide. Filling a slot is one line
// here: return that file's factory function.
#include "panel/views/page_view_win32.h"

#include "panel/views/authorised_users_win32.h"
#include "panel/views/content_filter_win32.h"
#include "panel/views/custom_api_win32.h"
#include "panel/views/debug_chat_win32.h"
#include "panel/views/endpoint_manager_win32.h"
#include "panel/views/usage_win32.h"

namespace zevrin::views {

PageViewFactory CustomApiPageFactory() { return &MakeCustomApiPage; }

PageViewFactory AuthorisedUsersPageFactory() { return &MakeAuthorisedUsersPage; }

PageViewFactory UsagePageFactory() { return &MakeUsagePage; }

OwnedWindowFactory OwnedWindowFactoryFor(OwnedWindowKind kind) {
  switch (kind) {
    case OwnedWindowKind::kDebugChat: return &MakeDebugChatWindow;
    case OwnedWindowKind::kEndpointManager: return &MakeEndpointManagerWindow;
    case OwnedWindowKind::kContentFilter: return &MakeContentFilterWindow;
  }
  return nullptr;
}

}  // namespace zevrin::views
