// Opening the panel where there are no windows (the native build): only the steps that act outside
// the windows run (the note fetch and the custom command names), so the host stand-in makes custom
// commands known exactly as a real opening does.
#include "panel/control_panel.h"

#include "announce/notice.h"
#include "customapi/command_names.h"

namespace zevrin {

int ShowControlPanel() {
  // The note's texts fill the front page, which does not exist here; the fetch itself is kept so
  // that the note service sees the same traffic as from a real opening.
  FetchNotice();
  LoadCustomCommandNames();
  return 0;
}

}  // namespace zevrin
