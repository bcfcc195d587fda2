// The native build has no windows: opening the panel runs its headless steps.
#include "panel/control_panel.h"

namespace zevrin {

int ShowControlPanel() {
  RunHeadlessOpening();
  return 0;
}

}  // namespace zevrin
