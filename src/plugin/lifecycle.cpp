// Registration, start and the event exports. Nothing thrown may reach the host: a broken internal
// check ends in the fault report; anything else (outside input, running out of memory) fails that
// one call with a line in the host's log, and the host keeps running.
#include "plugin/lifecycle.h"

#include <exception>
#include <functional>
#include <new>
#include <string_view>

#include "announce/version_check.h"
#include "config/chat_profile.h"
#include "config/entry_lists.h"
#include "config/ini_store.h"
#include "config/paths.h"
#include "conversation/history.h"
#include "hostapi/host_api.h"
#include "messaging/group_context.h"
#include "messaging/group_pipeline.h"
#include "messaging/private_pipeline.h"
#include "panel/control_panel.h"
#include "system/build_info.h"
#include "plugin/error_report.h"
#include "hostapi/host_records.h"
#include "system/process_state.h"
#include "plugin/registration.h"
#include "plugin/returned_text.h"
#include "system/internal_fault.h"
#include "system/system.h"
#include "usage/ledger.h"

namespace zevrin {
namespace {

constexpr char kRequiredDescription[] = "必要权限";

// What the log line says was given up.
constexpr char kWhatInitialize[] = "注册";
constexpr char kWhatStart[] = "启动";
constexpr char kWhatEnd[] = "停用";
constexpr char kWhatUnload[] = "卸载";
constexpr char kWhatPanel[] = "控制面板";
constexpr char kWhatGroup[] = "群消息";
constexpr char kWhatPrivate[] = "私聊消息";
constexpr char kWhatEvent[] = "框架事件";
constexpr char kWhatGuild[] = "频道消息";
constexpr char kWhatPluginMessage[] = "插件消息";
constexpr char kWhatTicket[] = "取票据";
constexpr char kWhatVefCode[] = "取验证码";

constexpr std::size_t kReasonLimit = 200;

std::function<void(std::string_view)>& Probe() {
  static std::function<void(std::string_view)> probe;
  return probe;
}

// Never throws: it runs while the call is being given up, maybe short of memory.
void LogGivenUp(std::string_view what, std::string_view reason) noexcept {
  try {
    std::string line = std::string("处理") + std::string(what) + "时出错，已放弃本次处理：";
    line.append(reason.substr(0, kReasonLimit));
    Host().输出日志(line);
  } catch (...) {
  }
}

template <class F, class R>
R Guarded(std::string_view what, R given_up, F body) {
  try {
    if (Probe()) Probe()(what);
    return body();
  } catch (const InternalFault& f) {
    ErrorReport(f.code(), f.what());
  } catch (const std::bad_alloc&) {
    LogGivenUp(what, "内存不足");
  } catch (const std::exception& e) {
    LogGivenUp(what, e.what());
  } catch (...) {
    LogGivenUp(what, "未知异常");
  }
  return given_up;
}

// What a text-returning export hands back when its call was given up.
const char* const kNoText = "";

std::string_view TextArg(const char* p) { return p ? std::string_view(p) : std::string_view(); }

RegistrationBuilder MakeBuilder(const ExportAddresses& a) {
  RegistrationBuilder b;
  b.SetName(kAppName);
  b.SetAuthor(kAuthorName);
  b.SetDescription(std::string("这是一款基于GPT模型上可自定义设置人设的插件；定制Q：") + kMakerContact);
  b.SetVersion(kPluginVersion);
  b.SetStartAddress(a.app_start);
  b.SetEndAddress(a.app_end);
  b.SetUnloadAddress(a.app_unload);
  b.SetSettingsAddress(a.control_panel);
  b.SetGroupMessageAddress(a.on_group);
  b.SetChannelAddress(a.on_guild_push);
  b.SetEventAddress(a.on_event);
  // 输出日志, 取框架QQ, 取群列表, 发送好友消息, 发送群消息, 上传群图片, 上传小视频
  b.RequestOperations({1, 25, 27, 2, 3, 15, 127}, kRequiredDescription);
  return b;
}

}  // namespace

void LoadPlugin() {
  // Build the function-local objects now, inside the construction of the library's lifetime
  // object, so that they are destroyed only after its destructor (the unload) has run.
  Host();
  AppName();
  EntryListsSnapshot();
}

void UnloadPlugin() {
  // The directory texts belong to the configuration store and are released with its statics.
  Host().Bind({}, {});
  ClearEntryLists();
  SetAppName({});
  ReleaseReturnedTexts();
}

std::string BuildRegistrationRecord(const ExportAddresses& addresses) {
  return MakeBuilder(addresses).Write();
}

const char* PluginInitialize(const char* api_table, const char* plugin_key, const ExportAddresses& addresses) {
  return Guarded(kWhatInitialize, kNoText, [&] {
    std::string table(TextArg(api_table));
    std::string key(TextArg(plugin_key));
    Host().Bind(key, table);
    RegistrationBuilder builder = MakeBuilder(addresses);
    SetAppName(builder.Name());
    return StoreReturnedText(ReturnSlot::kInitialize, builder.Write());
  });
}

std::int32_t PluginAppStart() {
  return Guarded(kWhatStart, std::int32_t{0}, [] {
    SetStartTime(NowUnixSeconds());
    // The host's directory text ends with a separator; file names are appended to it directly.
    SetDataDirectory(Host().取插件数据目录());
    PrepareChatSettings();
    sys::MakeDirectory(CacheDirectory());  // a failure shows later as a failed history write
    usage::StartLedger(DataDirectory());
    FinishLeftoverHistoryFiles();
    InitialVersionCheck();
    return std::int32_t{0};
  });
}

// The counts reach their files at stop and at the host's unload call; the library's own unload
// routine writes nothing (it runs under the loader's lock, and the host's other threads may be gone
// holding the ledger's). The groups' recent talk lives in memory only and goes with either.
std::int32_t PluginAppEnd() {
  return Guarded(kWhatEnd, std::int32_t{0}, [] {
    usage::FlushLedger();
    ForgetGroupTalk();
    return std::int32_t{0};
  });
}
std::int32_t PluginAppUnload() {
  return Guarded(kWhatUnload, std::int32_t{0}, [] {
    usage::FlushLedger();
    ForgetGroupTalk();
    return std::int32_t{0};
  });
}

std::int32_t PluginControlPanel() {
  return Guarded(kWhatPanel, std::int32_t{0}, [] {
    ShowControlPanel();  // returns when the panel is closed
    return std::int32_t{0};
  });
}

std::int32_t PluginOnGroup(const void* record) {
  return Guarded(kWhatGroup, std::int32_t{0}, [&] {
    RecordCopy<GroupMessageEvent> copy(static_cast<const GroupMessageEvent*>(record));
    IniReadScope settings;  // one look at each settings file per message
    HandleGroupMessage(*copy);
    // After the answer went out: at most once a minute, and never a wait for another thread's write.
    usage::FlushLedgerIfDue();
    return std::int32_t{0};
  });
}

std::int32_t PluginOnPrivate(const void* record) {
  return Guarded(kWhatPrivate, std::int32_t{0}, [&] {
    RecordCopy<PrivateMessageEvent> copy(static_cast<const PrivateMessageEvent*>(record));
    IniReadScope settings;
    HandlePrivateMessage(*copy);
    return std::int32_t{0};
  });
}

std::int32_t PluginOnEvent(const void* record) {
  return Guarded(kWhatEvent, std::int32_t{0}, [&] {
    // No framework event leads to an action; the copy is taken and released all the same.
    RecordCopy<FrameworkEvent> copy(static_cast<const FrameworkEvent*>(record));
    return std::int32_t{0};
  });
}

std::int32_t PluginOnGuildPush(const void* record) {
  return Guarded(kWhatGuild, std::int32_t{0}, [&] {
    RecordCopy<GuildPushEvent> copy(static_cast<const GuildPushEvent*>(record));
    return std::int32_t{0};
  });
}

const char* PluginOnPluginMessage(const void* record) {
  return Guarded(kWhatPluginMessage, kNoText, [&] {
    RecordCopy<PluginMessageEvent> copy(static_cast<const PluginMessageEvent*>(record));
    if (!copy->text_12) return StoreNullText(ReturnSlot::kPluginMessage);
    return StoreReturnedText(ReturnSlot::kPluginMessage, copy->text_12);
  });
}

const char* PluginGetTicket(std::int32_t, std::int32_t, const char*) {
  return Guarded(kWhatTicket, kNoText, [] { return StoreReturnedText(ReturnSlot::kTicket, {}); });
}

const char* PluginGetPhoneVefCode(std::int32_t, std::int32_t, const char*) {
  return Guarded(kWhatVefCode, kNoText, [] { return StoreReturnedText(ReturnSlot::kPhoneVefCode, {}); });
}

void SetExportProbeForTest(std::function<void(std::string_view what)> probe) { Probe() = std::move(probe); }

}  // namespace zevrin
