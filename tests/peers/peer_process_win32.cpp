// Parent watch on Windows: the parent's id comes from a process snapshot and a handle to it tells
// when it ends. A parent that cannot be opened (already gone, or not a Windows process) is not watched.
#include <windows.h>
#include <tlhelp32.h>

#include "peers/peer_process.h"

namespace zevrin::peers {

ParentWatch::ParentWatch() {
  DWORD self = GetCurrentProcessId();
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) {
      parent_ = static_cast<long>(entry.th32ParentProcessID);
      break;
    }
  }
  CloseHandle(snapshot);
  if (parent_ != 0) handle_ = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(parent_));
}

ParentWatch::~ParentWatch() {
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
}

bool ParentWatch::ParentAlive() const {
  if (!handle_) return true;
  return WaitForSingleObject(static_cast<HANDLE>(handle_), 0) == WAIT_TIMEOUT;
}

}  // namespace zevrin::peers
