// The control panel that _ControlPanel opens on the host's calling thread.
#pragma once

namespace zevrin {

// Runs the panel and returns 0 when it is closed.
int ShowControlPanel();

// The opening steps that act outside the windows (the note fetch and the custom command names), for
// where no window can be shown: the native build, or a Windows session without a desktop.
void RunHeadlessOpening();

}  // namespace zevrin
