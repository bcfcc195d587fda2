// The control panel that _ControlPanel opens on the host's calling thread.
#pragma once

namespace zevrin {

// Runs the panel and returns 0 when it is closed.
int ShowControlPanel();

}  // namespace zevrin
