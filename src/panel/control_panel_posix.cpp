// The native build has no windows: opening the panel runs only the opening steps that matter
// outside them, so the host stand-in makes custom commands known exactly as a real opening does.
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
