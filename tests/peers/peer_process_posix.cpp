// Parent watch on POSIX: an orphan is re-parented, so a changed parent id means the parent ended.
#include <unistd.h>

#include "peers/peer_process.h"

namespace zevrin::peers {

ParentWatch::ParentWatch() : parent_(static_cast<long>(::getppid())) {}

ParentWatch::~ParentWatch() = default;

bool ParentWatch::ParentAlive() const { return static_cast<long>(::getppid()) == parent_; }

}  // namespace zevrin::peers
