// The host boundary's two platform facts: the calling convention of every function that crosses it
// (stdcall on 32-bit Windows, the platform default elsewhere) and the packing of the host's records
// (64-bit numbers on 4-byte boundaries in the 32-bit host; natural alignment in the native build).
#pragma once

#if defined(_WIN32) && !defined(_WIN64)
#define HOSTAPI __stdcall
#define HOST_RECORDS_BEGIN _Pragma("pack(push, 4)")
#define HOST_RECORDS_END _Pragma("pack(pop)")
#else
#define HOSTAPI
#define HOST_RECORDS_BEGIN
#define HOST_RECORDS_END
#endif
