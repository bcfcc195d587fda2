// The Windows panel. The loading, settings and debug chat windows are not built yet: until they are,
// opening the panel runs the opening steps that act outside the windows (the note fetch and the
// custom command names) and returns at once, as the native build does.
#include "panel/control_panel.h"

#include "announce/notice.h"
#include "customapi/command_names.h"

namespace zevrin {

int ShowControlPanel() {
  FetchNotice();
  LoadCustomCommandNames();
  return 0;
}

}  // namespace zevrin
