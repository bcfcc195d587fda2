// What happens to one group message: self test, version gate, commands, access, reply rules, answer.
#pragma once

#include "hostapi/host_records.h"

namespace zevrin {

// Runs the pipeline on the export's own copy of the record; always 0.
int HandleGroupMessage(GroupMessageEvent& copy);

}  // namespace zevrin
