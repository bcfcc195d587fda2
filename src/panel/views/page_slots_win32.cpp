// The factories of the page and window slots that other files provide. Filling a slot is one line
// here: return that file's factory function.
#include "panel/views/page_view_win32.h"

namespace zevrin::views {

PageViewFactory CustomApiPageFactory() { return nullptr; }

PageViewFactory AuthorisedUsersPageFactory() { return nullptr; }

OwnedWindowFactory OwnedWindowFactoryFor(OwnedWindowKind kind) {
  switch (kind) {
    case OwnedWindowKind::kDebugChat: return nullptr;
    case OwnedWindowKind::kEndpointManager: return nullptr;
  }
  return nullptr;
}

}  // namespace zevrin::views
