// The writer's thread on Windows: it holds a reference on the plug-in's module while it runs and lets
// it go as its very last act, so a host that unloads the plug-in without _AppEnd still gets the counts
// written, and the DLL stays loaded no longer than the thread has counts to write.
#include <windows.h>

#include "usage/ledger_writer.h"

namespace zevrin::usage {
namespace {

struct ThreadStart {
  LedgerWriter* writer;
  void (*run)(LedgerWriter*);
  HMODULE module;
};

DWORD WINAPI WriterThread(void* arg) {
  ThreadStart* start = static_cast<ThreadStart*>(arg);
  const HMODULE module = start->module;
  start->run(start->writer);
  delete start;
  FreeLibraryAndExitThread(module, 0);
  return 0;
}

}  // namespace

bool LedgerWriter::StartThreadLocked() {
  auto* start = new ThreadStart{this, [](LedgerWriter* w) { w->Run(); }, nullptr};
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&WriterThread),
                          &start->module)) {
    delete start;
    return false;
  }
  HANDLE thread = CreateThread(nullptr, 0, &WriterThread, start, 0, nullptr);
  if (!thread) {
    FreeLibrary(start->module);
    delete start;
    return false;
  }
  CloseHandle(thread);
  return true;
}

// Once the thread has left Run it only lets the module go; there is nothing to collect.
void LedgerWriter::JoinThread() {}

// At the DLL's unload no writer runs (it would hold the module), or the process is ending and the
// system has ended it already: waiting for it could never end.
void LedgerWriter::EndAtExit() {}

}  // namespace zevrin::usage
