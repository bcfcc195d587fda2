// Registration and start through the lifecycle functions, against operations of this test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/paths.h"
#include "hostapi/host_api.h"
#include "plugin/error_report.h"
#include "hostapi/host_call.h"
#include "plugin/lifecycle.h"
#include "hostapi/host_records.h"
#include "system/internal_fault.h"
#include "system/process_state.h"
#include "system/system.h"
#include "support/gbk_print.h"

namespace zevrin {
namespace {

using testing::G;
using testing::Gbk;

// Drives the plug-in's exports the way a host does: a JSON table gives operation names with the
// addresses of fake functions, PluginInitialize binds it, and the tests then check what start,
// stop and the event exports return and leave behind. The fakes are plain function pointers
// without a context argument, so they record what they see in globals. The binding, the
// application name and the export probe outlive a single test as well, so tests set what they
// depend on and the boundary tests clear the probe at their end.
std::string g_directory;
std::string g_key_seen;
int g_directory_calls = 0;

// The returned pointer refers to g_directory's own buffer and holds until that string changes.
const char* HOSTAPI FakeDirectory(const char* key) {
  g_key_seen = key;
  ++g_directory_calls;
  return g_directory.c_str();
}

// Writes the fake's address as a signed decimal number, the form in which the table carries
// functions. The log operation gets 0 instead of an address.
std::string TableWithDirectory() {
  return G(u8"{\"输出日志\":0,\"取插件数据目录\":") +
         std::to_string(reinterpret_cast<std::intptr_t>(reinterpret_cast<const void*>(&FakeDirectory))) + "}";
}

TEST(Lifecycle, InitializeBindsAndReturnsTheRecordEachTime) {
  std::string table = TableWithDirectory();
  const char* first = PluginInitialize(table.c_str(), "KEY1", ExportAddresses{});
  ASSERT_NE(first, nullptr);
  // Copied at once, because the second PluginInitialize may reuse the buffer that the first
  // pointer refers to.
  std::string first_text = first;
  EXPECT_EQ(first_text, BuildRegistrationRecord(ExportAddresses{}));
  EXPECT_EQ(Gbk{AppName()}, Gbk{"ZevrinGPT"});
  EXPECT_NE(Host().ResolveOperation(G(u8"取插件数据目录")), 0);

  const char* second = PluginInitialize(table.c_str(), "KEY2", ExportAddresses{});
  EXPECT_EQ(std::string(second), first_text);
  g_directory = "d/";
  // Called only for its effect on the fake: the key it receives must be that of the latest
  // initialization, not KEY1.
  Host().取插件数据目录();
  EXPECT_EQ(g_key_seen, "KEY2");
  PluginInitialize(nullptr, nullptr, ExportAddresses{});  // null texts read as empty
  EXPECT_EQ(Host().ResolveOperation(G(u8"取插件数据目录")), 0);
}

TEST(Lifecycle, AppStartRecordsTimeDirectoryAndCreatesTheCache) {
  g_directory = G(u8"测试_启动/数据/");
  std::string table = TableWithDirectory();
  PluginInitialize(table.c_str(), "KEY", ExportAddresses{});
  // Other tests and the initialization may have called the fake already; from here only the calls
  // made by PluginAppStart count.
  g_directory_calls = 0;
  // A rewrite cut short by a crash, under the name the platform's history writer uses.
  const char* platform = std::getenv("ZEVRIN_PLATFORM");
  const std::string leftover = g_directory + G(u8"缓存/") +
                               (platform && std::string(platform) == "win32" ? "9_9.txt.12.3.tmp" : "9_9.txt.tmp");
  ASSERT_TRUE(sys::MakeDirectory(g_directory + G(u8"缓存/")));
  ASSERT_TRUE(sys::WriteFileAtomic(leftover, "partial"));
  // Taken before the start, so that StartTime() is at least this value even when both fall within
  // the same second.
  std::int64_t before = NowUnixSeconds();
  EXPECT_EQ(PluginAppStart(), 0);
  // Starting clears away the unfinished file that was planted in the cache directory above.
  EXPECT_FALSE(sys::FileExists(leftover));
  EXPECT_EQ(g_directory_calls, 1);
  EXPECT_GE(StartTime(), before);
  EXPECT_EQ(Gbk{DataDirectory()}, Gbk{g_directory});
  EXPECT_EQ(Gbk{CacheDirectory()}, Gbk{g_directory + G(u8"缓存/")});
  // The cache directory exists: a file can be written into it.
  std::string probe = CacheDirectory() + "probe.txt";
  EXPECT_TRUE(sys::WriteFileAtomic(probe, "x"));
  EXPECT_TRUE(sys::RemoveFile(probe));
}

// Without a directory operation the start still answers 0, and the directory becomes empty instead
// of keeping the one an earlier test left.
TEST(Lifecycle, AppStartWithoutTheOperationLeavesTheDirectoryEmpty) {
  PluginInitialize(G(u8"{\"输出日志\":0}").c_str(), "KEY", ExportAddresses{});
  EXPECT_EQ(PluginAppStart(), 0);
  EXPECT_EQ(DataDirectory(), "");
  EXPECT_EQ(PluginAppEnd(), 0);
  EXPECT_EQ(PluginAppUnload(), 0);
}

TEST(ErrorReportText, NamesThePluginCodeAndText) {
  // The title and text take the name from process-wide state, so it is set here and the test does
  // not lean on the order of tests.
  SetAppName("ZevrinGPT");
  EXPECT_EQ(Gbk{ErrorReportTitle()}, Gbk{G(u8"插件运行出错：ZevrinGPT")});
  EXPECT_EQ(Gbk{ErrorReportText(7, G(u8"数组下标越界"))},
            Gbk{G(u8"插件[ZevrinGPT]运行时发生易类型错误\r\n\r\n错误代码：7\r\n错误信息：\r\n数组下标越界")});
}

TEST(ErrorReportDeath, EndsTheProcessWithMinusOne) {
  // The POSIX port writes the box to stderr; under Windows the box would wait for a click.
  const char* platform = std::getenv("ZEVRIN_PLATFORM");
  if (!platform || std::string(platform) != "posix") GTEST_SKIP() << "a message box needs a user";
  SetAppName("ZevrinGPT");
  // Exit code -1: 255 in a POSIX wait status, -1 itself on Windows.
  auto minus_one = [](int status) {
    return ::testing::ExitedWithCode(255)(status) || ::testing::ExitedWithCode(-1)(status);
  };
  EXPECT_EXIT(ErrorReport(3, "boom"), minus_one, "ZevrinGPT");
}

std::vector<std::string> g_log;

const char* HOSTAPI FakeLog(const char*, const char* text, std::int32_t, std::int32_t) {
  // Stores a copy, as the text belongs to the caller.
  g_log.push_back(text);
  return "";
}

// Outside input that throws fails only the call it came with: a log line names what was given up and
// why, the export returns its plain result, and the next call is served.
TEST(ExportBoundary, AnExceptionFailsOneCallWithALogLine) {
  // Binds the log operation alone, so that the lines in g_log come from the exports under test.
  PluginInitialize((G(u8"{\"输出日志\":") + std::to_string(reinterpret_cast<std::intptr_t>(&FakeLog)) + "}").c_str(),
                   "KEY", ExportAddresses{});
  char ping[] = "ping";
  PluginMessageEvent message{nullptr, nullptr, nullptr, ping};
  GroupMessageEvent group{};
  // Each entry pairs the name that must appear in the log line with a call that checks the plain
  // result. The failing PluginInitialize stands in the middle on purpose of order: the entries
  // after it still log through FakeLog, which shows that an initialization given up this way
  // leaves the earlier table bound.
  struct Export {
    const char* what;  // UTF-8
    std::function<bool()> call;  // true when the result is the plain one
  } exports[] = {
      {u8"群消息", [&] { return PluginOnGroup(&group) == 0; }},
      {u8"私聊消息", [&] { return PluginOnPrivate(nullptr) == 0; }},
      {u8"框架事件", [&] { return PluginOnEvent(nullptr) == 0; }},
      {u8"插件消息", [&] { return std::string(PluginOnPluginMessage(&message)).empty(); }},
      {u8"取票据", [&] { return std::string(PluginGetTicket(0, 0, "")).empty(); }},
      {u8"启动", [&] { return PluginAppStart() == 0; }},
      {u8"注册", [&] { return std::string(PluginInitialize(nullptr, nullptr, ExportAddresses{})).empty(); }},
      {u8"控制面板", [&] { return PluginControlPanel() == 0; }},
      {u8"频道消息", [&] { return PluginOnGuildPush(nullptr) == 0; }},
      {u8"取验证码", [&] { return std::string(PluginGetPhoneVefCode(0, 0, nullptr)).empty(); }},
      {u8"停用", [&] { return PluginAppEnd() == 0; }},     // they write the usage counts
      {u8"卸载", [&] { return PluginAppUnload() == 0; }},
  };
  // The three kinds of exception and the reason logged for each: a fixed text for bad_alloc,
  // what() for another standard exception, and "unknown" for a thrown value that has no text, such
  // as the int 7.
  struct Fault {
    std::function<void()> raise;
    const char* reason;  // UTF-8
  } faults[] = {
      {[] { throw std::bad_alloc(); }, u8"内存不足"},
      {[] { throw std::runtime_error("reply cut short"); }, "reply cut short"},
      {[] { throw 7; }, u8"未知异常"},
  };
  for (const Fault& f : faults) {
    // The probe runs inside every listed export, so each of the 12 exports meets each of the 3
    // faults without needing input that really provokes it.
    SetExportProbeForTest([&](std::string_view) { f.raise(); });
    for (const Export& e : exports) {
      g_log.clear();
      EXPECT_TRUE(e.call()) << e.what;
      // ASSERT rather than EXPECT, since the next line reads g_log[0].
      ASSERT_EQ(g_log.size(), 1u) << e.what;
      // For the first export and the first fault the line reads "处理群消息时出错，已放弃本次处理：内存不足".
      EXPECT_EQ(Gbk{g_log[0]}, Gbk{G(std::string(u8"处理") + e.what + u8"时出错，已放弃本次处理：" + f.reason)});
    }
  }
  // Removes the probe, which refers to locals of this test, before the same exports are called
  // again to show that they serve normally and log nothing.
  SetExportProbeForTest({});
  g_log.clear();
  EXPECT_STREQ(PluginOnPluginMessage(&message), "ping");
  EXPECT_EQ(PluginOnGroup(&group), 0);
  EXPECT_EQ(PluginAppEnd(), 0);
  EXPECT_EQ(PluginAppUnload(), 0);
  EXPECT_TRUE(g_log.empty());
  // Unbinds FakeLog for the tests that follow.
  PluginInitialize(nullptr, nullptr, ExportAddresses{});
}

TEST(ExportBoundaryDeath, ABrokenInternalCheckStillEndsInTheFaultReport) {
  const char* platform = std::getenv("ZEVRIN_PLATFORM");
  if (!platform || std::string(platform) != "posix") GTEST_SKIP() << "a message box needs a user";
  SetAppName("ZevrinGPT");
  auto minus_one = [](int status) {
    return ::testing::ExitedWithCode(255)(status) || ::testing::ExitedWithCode(-1)(status);
  };
  // InternalFault is the exception that the boundary does not turn into a log line: the process
  // must end with the fault's own text on stderr.
  SetExportProbeForTest([](std::string_view) { throw InternalFault(9, "index 3 outside a list of 2"); });
  GroupMessageEvent group{};
  EXPECT_EXIT(PluginOnGroup(&group), minus_one, "index 3 outside a list of 2");
  // The export ran only in the child process, so in this one the probe is still set and has to be
  // cleared.
  SetExportProbeForTest({});
}

}  // namespace
}  // namespace zevrin
