// The panel's opening where no window can be shown. On the native build it is the whole opening, so
// the host stand-in makes custom commands known exactly as a real opening does.
#include "panel/control_panel.h"

#include "announce/notice.h"
#include "customapi/command_names.h"

namespace zevrin {

void RunHeadlessOpening() {
  // The note's texts fill the front page, which does not exist here; the fetch itself is kept so
  // that the note service sees the same traffic as from a real opening.
  FetchNotice();
  LoadCustomCommandNames();
}

}  // namespace zevrin
