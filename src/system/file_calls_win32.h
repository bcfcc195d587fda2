// The Win32 calls under the system port's file functions and the history files, in one table that a
// test may replace entry by entry to make a call fail (fault injection).
#pragma once

#include <windows.h>
#include <winternl.h>

namespace zevrin::sys {

struct Win32FileCalls {
  decltype(&::CreateFileW) create_file;
  decltype(&::ReadFile) read_file;
  decltype(&::WriteFile) write_file;
  decltype(&::SetFilePointerEx) seek;
  decltype(&::FlushFileBuffers) flush;
  decltype(&::CloseHandle) close;
  decltype(&::MoveFileExW) move_file;
  decltype(&::DeleteFileW) delete_file;
  decltype(&::GetFileAttributesW) attributes;
  // ntdll's NtQueryInformationFile: one query gives times, size and file index, without the volume
  // lookup that makes GetFileInformationByHandle cost half a millisecond under Wine.
  NTSTATUS(NTAPI* query_file)(HANDLE file, PIO_STATUS_BLOCK io, PVOID info, ULONG size,
                              FILE_INFORMATION_CLASS kind);
  // ntdll's NtQueryFullAttributesFile: size and times by path, without opening a handle (what
  // GetFileAttributesExW calls underneath, plus the change time it leaves out).
  NTSTATUS(NTAPI* query_attributes)(POBJECT_ATTRIBUTES name, PFILE_NETWORK_OPEN_INFORMATION info);
};

// The table in use; tests change entries and put DefaultFileCalls() back when done.
Win32FileCalls& FileCalls();
Win32FileCalls DefaultFileCalls();

}  // namespace zevrin::sys
