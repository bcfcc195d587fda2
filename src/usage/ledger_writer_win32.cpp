// The writer's thread on Windows: the plug-in's module is held while it runs and let go only once it
// has ended, so a host that unloads the plug-in without _AppEnd still gets the counts written, and the
// DLL stays loaded no longer than the writer has counts to write.
#include <windows.h>

#include <pthread.h>

#include "usage/ledger_writer.h"

namespace zevrin::usage {
namespace {

// The writer itself is a thread of the threads library and ends the ordinary way: ending one
// through ExitThread (so through FreeLibraryAndExitThread) leaves the library to clean up under the
// loader lock, which under Wine now and then deadlocked with a thread being started elsewhere. A bare
// keeper thread, which never touches that library, holds the module instead: it waits for the
// writer to be gone and lets the module go as its very last act.
struct Keeper {
  HMODULE module = nullptr;
  HANDLE writer = nullptr;  // the writer's thread, to wait for
  bool pinned = false;      // a writer runs that cannot be waited for: the module stays for good
};

DWORD WINAPI KeeperThread(void* arg) {
  Keeper* keeper = static_cast<Keeper*>(arg);
  const HMODULE module = keeper->module;
  if (keeper->writer) {
    WaitForSingleObject(keeper->writer, INFINITE);
    CloseHandle(keeper->writer);
  }
  const bool pinned = keeper->pinned;
  delete keeper;
  if (pinned) return 0;
  FreeLibraryAndExitThread(module, 0);
  return 0;
}

}  // namespace

bool LedgerWriter::StartThreadLocked() {
  auto* keeper = new Keeper;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&KeeperThread),
                          &keeper->module)) {
    delete keeper;
    return false;
  }
  // Suspended until the writer is there: no writer may run without its keeper.
  HANDLE keeper_thread = CreateThread(nullptr, 0, &KeeperThread, keeper, CREATE_SUSPENDED, nullptr);
  if (!keeper_thread) {
    FreeLibrary(keeper->module);
    delete keeper;
    return false;
  }
  bool started = false;
  try {
    std::thread thread([this] { Run(); });
    started = true;
    const HANDLE own = static_cast<HANDLE>(pthread_gethandle(thread.native_handle()));
    if (!own || !DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &keeper->writer, SYNCHRONIZE,
                                 FALSE, 0)) {
      keeper->writer = nullptr;
      keeper->pinned = true;
    }
    thread.detach();
  } catch (const std::system_error&) {
  }
  ResumeThread(keeper_thread);
  CloseHandle(keeper_thread);
  return started;
}

// Once the writer has left Run it only ends; the keeper lets the module go after it.
void LedgerWriter::JoinThread() {}

// At the DLL's unload no writer runs (its keeper holds the module), or the process is ending and the
// system has ended it already: waiting for it could never end.
void LedgerWriter::EndAtExit() {}

}  // namespace zevrin::usage
