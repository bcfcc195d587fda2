// Private messages: the received text is confirmed to its sender, and "运行状态" is answered.
#pragma once

#include "hostapi/host_records.h"

namespace zevrin {

// Runs the pipeline on the export's own copy of the record; always 0.
int HandlePrivateMessage(PrivateMessageEvent& copy);

}  // namespace zevrin
