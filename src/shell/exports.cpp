// The twelve functions the host calls.
#include <cstdint>

#if defined(_WIN32)
#define HOSTAPI __stdcall
#else
#define HOSTAPI
#endif

extern "C" {
// 初始化 in GBK; the .def file maps the export name onto this symbol.
#if defined(_WIN32)
const char* HOSTAPI ZevrinInitialize(const char* api_table, const char* plugin_key);
#else
const char* ZevrinInitialize(const char* api_table, const char* plugin_key) __asm__("\xB3\xF5\xCA\xBC\xBB\xAF");
#endif
const char* HOSTAPI ZevrinInitialize(const char*, const char*) { return ""; }
int HOSTAPI _AppStart() { return 0; }
int HOSTAPI _AppEnd() { return 0; }
int HOSTAPI _AppUnload() { return 0; }
int HOSTAPI _ControlPanel() { return 0; }
int HOSTAPI _OnGroup(void*) { return 0; }
int HOSTAPI _OnPrivate(void*) { return 0; }
int HOSTAPI _OnEvent(void*) { return 0; }
int HOSTAPI _OnGuildPush(void*) { return 0; }
const char* HOSTAPI _OnPluginMessage(void*) { return ""; }
const char* HOSTAPI _GetTicket(int, int, const char*) { return ""; }
const char* HOSTAPI _GetPhoneVefCode(int, int, const char*) { return ""; }
}
