// HostApi against operations of this test: lookup by name, argument passing, result copying, the
// upload code completion and the group list hand-over.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hostapi/host_api.h"
#include "hostapi/host_group_record.h"
#include "hostapi/message_codes.h"
#include "hostapi/host_call.h"
#include "system/system.h"
#include "support/gbk_print.h"

namespace zevrin {
namespace {

using testing::G;
using testing::Gbk;

// What the fake operations below record and return. The result is a bare pointer that is not
// owned, so whatever it points to must outlive the calls; the tests use string literals.
struct Calls {
  std::vector<std::string> log;
  const char* result = "";
};
Calls g_calls;

// The operation table carries function addresses as decimal numbers, so the pointer is printed as
// a signed integer of pointer size.
std::string Address(const void* f) { return std::to_string(reinterpret_cast<std::intptr_t>(f)); }
template <class F>
std::string Address(F* f) {
  // A function pointer does not convert to const void* by itself. After the cast the plain
  // overload is an exact match and wins over this template, so the call does not recurse.
  return Address(reinterpret_cast<const void*>(f));
}

const char* HOSTAPI FakeLog(const char* key, const char* text, std::int32_t color, std::int32_t bg) {
  g_calls.log.push_back(std::string("log ") + key + " " + text + " " + std::to_string(color) + " " +
                        std::to_string(bg));
  return g_calls.result;
}

const char* HOSTAPI FakeSendGroup(const char* key, std::int64_t account, std::int64_t group, const char* text,
                                  std::int32_t flag) {
  g_calls.log.push_back(std::string("group ") + key + " " + std::to_string(account) + " " +
                        std::to_string(group) + " " + text + " " + std::to_string(flag));
  return g_calls.result;
}

// Fills both outputs yet returns null, so one call covers a host that gives results through
// pointers but no text.
const char* HOSTAPI FakeSendFriend(const char* key, std::int64_t account, std::int64_t friend_qq, const char* text,
                                   std::int64_t* message, std::int32_t* flag) {
  g_calls.log.push_back(std::string("friend ") + key + " " + std::to_string(account) + " " +
                        std::to_string(friend_qq) + " " + text);
  *message = 777;
  *flag = 5;
  return nullptr;
}

// The bytes are logged using the given size rather than up to a terminator, so a picture with a
// zero byte inside appears whole in the log.
const char* HOSTAPI FakeUploadPicture(const char* key, std::int64_t, std::int64_t group, std::int32_t flag,
                                      const unsigned char* bytes, std::int32_t size) {
  g_calls.log.push_back(std::string("pic ") + key + " " + std::to_string(group) + " " + std::to_string(flag) + " " +
                        std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size)));
  return g_calls.result;
}

// Of the cover only the size is logged: the five bytes of "cover" appear as 5.
const char* HOSTAPI FakeUploadVideo(const char* key, std::int64_t, std::int64_t, const char* video,
                                    const unsigned char*, std::int32_t size) {
  g_calls.log.push_back(std::string("video ") + key + " " + video + " " + std::to_string(size));
  return g_calls.result;
}

const char* HOSTAPI FakeDirectory(const char* key) {
  g_calls.log.push_back(std::string("dir ") + key);
  return g_calls.result;
}

// The number arrives as text here, not as a 64-bit integer, and the key is left out of the log
// entry.
const char* HOSTAPI FakeNickname(const char*, const char* qq) {
  g_calls.log.push_back(std::string("nick ") + qq);
  return g_calls.result;
}

// Copies the text with its closing zero, hence the + 1. The block comes from the process heap so
// that the receiver can free it there.
char* HeapText(const std::string& s) {
  char* p = static_cast<char*>(sys::AllocProcessHeap(s.size() + 1));
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// Returned by FakeGroupList regardless of what it put in the list, so a test can combine a filled
// list with a result of 0.
std::int32_t g_list_result = 1;

// Replaces the caller's empty list with two groups, all from the process heap, as the host does.
std::int32_t HOSTAPI FakeGroupList(const char*, std::int64_t account, void** list) {
  auto* old = static_cast<HostListHeader*>(*list);
  // The header of the caller's list has to be read before the block is freed below.
  g_calls.log.push_back("list " + std::to_string(account) + " " + std::to_string(old->dimensions) + " " +
                        std::to_string(old->count));
  sys::FreeProcessHeap(old);
  // One block holds the header and, behind it, one pointer per group.
  auto* block = static_cast<HostListHeader*>(sys::AllocProcessHeap(sizeof(HostListHeader) + 2 * sizeof(void*)));
  block->dimensions = 1;
  block->count = 2;
  const std::pair<std::int64_t, std::string> groups[] = {{111, G(u8"第一群")}, {-222, "second"}};
  for (int i = 0; i < 2; ++i) {
    // Each group takes three allocations, the record and its two texts. With the list block that
    // makes seven, and all of them pass to the caller, who has to release them.
    auto* r = static_cast<HostGroupRecord*>(sys::AllocProcessHeap(sizeof(HostGroupRecord)));
    r->group = groups[i].first;
    r->name = HeapText(groups[i].second);
    r->second_text = HeapText("x");
    ListElements(block)[i] = r;
  }
  *list = block;
  return g_list_result;
}

// gtest builds a new fixture for each test, so every test starts with an unbound api_ and an empty
// log. g_list_result is not reset here; a test that depends on it sets it itself.
class HostApiTest : public ::testing::Test {
 protected:
  void SetUp() override { g_calls = Calls{}; }
  // Binds every fake under its operation name, as a JSON object of names and addresses. Tests that
  // need an operation to be absent bind a smaller table instead.
  void BindAll() {
    std::string table = G(u8"{\"输出日志\":") + Address(&FakeLog) + G(u8",\"发送群消息\":") + Address(&FakeSendGroup) +
                        G(u8",\"发送好友消息\":") + Address(&FakeSendFriend) + G(u8",\"上传群图片\":") +
                        Address(&FakeUploadPicture) + G(u8",\"上传小视频\":") + Address(&FakeUploadVideo) +
                        G(u8",\"取昵称_从缓存\":") + Address(&FakeNickname) + G(u8",\"取群列表\":") +
                        Address(&FakeGroupList) + G(u8",\"取插件数据目录\":") + Address(&FakeDirectory) + "}";
    api_.Bind("KEY", table);
  }
  HostApi api_;
};

// 全员禁言 is also the tail of 设置频道全员禁言, which comes first in the table. A search for the bare text
// would stop there and return 111 instead of 222; 禁言, the tail of both, must give 0.
TEST(ResolveOperation, FindsMembersByTheirWholeName) {
  HostApi api;
  // 12ab is no number and 空 has no value at all, so this text is not valid JSON. The bad value
  // resolves to 0, and the members behind it must still be found.
  api.Bind("k", G(u8"{\"设置频道全员禁言\":111,\"全员禁言\":222,\"中间\":333,\"坏值\":12ab,\"空\":,"
                  u8"\"负\":-5,\"末尾\":444}"));
  const std::pair<const char*, std::intptr_t> cases[] = {
      {u8"全员禁言", 222}, {u8"设置频道全员禁言", 111}, {u8"中间", 333}, {u8"末尾", 444}, {u8"负", -5},
      {u8"坏值", 0},      {u8"没有", 0},               {u8"", 0},     {u8"禁言", 0},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(api.ResolveOperation(G(name)), expected) << name;
}

TEST(ResolveOperation, OnlyMemberAndBlanksAroundValues) {
  HostApi api;
  // The value has blanks on both sides and is ended by the closing brace instead of a comma.
  api.Bind("k", G(u8"{\"输出日志\": 42 }"));
  EXPECT_EQ(api.ResolveOperation(G(u8"输出日志")), 42);
  EXPECT_EQ(HostApi().ResolveOperation(G(u8"输出日志")), 0);  // before Bind
}

TEST_F(HostApiTest, MissingOperationCallsNothingAndGivesEmpty) {
  api_.Bind("KEY", G(u8"{\"输出日志\":") + Address(&FakeLog) + "}");
  // If an operation were called by mistake, this text would show up in place of the empty result.
  g_calls.result = "not empty";
  EXPECT_EQ(api_.发送群消息(1, 2, "x"), "");
  EXPECT_EQ(api_.取框架QQ(), "");
  EXPECT_EQ(api_.取框架版本(), "");
  // The value 9 shows that outputs stay untouched when the operation is missing; the fake would
  // have written 777 and 5.
  std::int64_t message = 9;
  std::int32_t flag = 9;
  EXPECT_EQ(api_.发送好友消息(1, 2, "x", &message, &flag), "");
  EXPECT_EQ(message, 9);
  EXPECT_EQ(flag, 9);
  std::vector<HostGroup> groups;
  EXPECT_EQ(api_.取群列表(1, &groups), 0);
  EXPECT_TRUE(groups.empty());
  EXPECT_TRUE(g_calls.log.empty());
}

TEST_F(HostApiTest, ArgumentsReachTheHostWithTheKeyFirst) {
  BindAll();
  g_calls.result = "ok";
  // The short form supplies both colours itself: the log below shows 32768 and 16777215. The next
  // call passes its own, which must arrive in the same order.
  EXPECT_EQ(api_.输出日志("hi"), "ok");
  api_.输出日志("red", 16777215, 255);
  api_.发送群消息(10001, -20002, G(u8"你好"));
  std::int64_t message = 0;
  std::int32_t flag = 0;
  EXPECT_EQ(api_.发送好友消息(1, 2, "", &message, &flag), "");  // null result reads as empty
  EXPECT_EQ(message, 777);
  EXPECT_EQ(flag, 5);
  api_.取昵称_从缓存("123");
  // The friend entry ends in a blank because its text is empty, and the nickname entry has no key
  // because that fake does not log it.
  std::vector<std::string> expected = {"log KEY hi 32768 16777215", "log KEY red 16777215 255",
                                       "group KEY 10001 -20002 " + G(u8"你好") + " 0", "friend KEY 1 2 ",
                                       "nick 123"};
  EXPECT_EQ(g_calls.log, expected);
}

// The extra fields go in front of the closing bracket, and only if the result ends with one.
// "[pic,hash=AB]" gains wide, high and more before its bracket, whereas "[pic] " ends in a blank
// and passes through unchanged. Pictures and videos get different fields.
TEST_F(HostApiTest, UploadCodesGetTheirFieldsBeforeTheLastBracket) {
  BindAll();
  struct Case {
    const char* host;
    std::string picture;
    std::string video;
  } cases[] = {
      {"[pic,hash=AB]", "[pic,hash=AB,wide=0,high=0,cartoon=false,str=]", "[pic,hash=AB,wide=0,high=0,time=0]"},
      {"no code", "no code", "no code"},
      {"[pic] ", "[pic] ", "[pic] "},
      {"", "", ""},
      {"]", ",wide=0,high=0,cartoon=false,str=]", ",wide=0,high=0,time=0]"},
      // The GBK trail byte of 揮 is the byte of "]": the text ends with a character, not a bracket.
      {"失败揮", "失败揮", "失败揮"},
      {"[pic,str=揮]", "[pic,str=揮,wide=0,high=0,cartoon=false,str=]", "[pic,str=揮,wide=0,high=0,time=0]"},
  };
  for (const auto& c : cases) {
    g_calls.result = c.host;
    // The explicit length keeps the zero byte inside the picture data, which a plain literal would
    // cut off.
    EXPECT_EQ(Gbk{api_.上传群图片(1, 2, false, std::string("P\0NG", 4))}, Gbk{c.picture}) << GbkToUtf8(c.host);
    EXPECT_EQ(Gbk{api_.上传小视频(1, 2, "http://v/1.mp4", "cover")}, Gbk{c.video}) << GbkToUtf8(c.host);
  }
  // The first case logged these two entries. The length 16 is the 12 characters up to the last
  // blank plus the 4 picture bytes.
  EXPECT_EQ(g_calls.log[0], std::string("pic KEY 2 0 P\0NG", 16));
  EXPECT_EQ(g_calls.log[1], "video KEY http://v/1.mp4 5");
}

TEST_F(HostApiTest, GroupListIsReadOnlyWhenTheResultIsNonZeroAndAlwaysReleased) {
  BindAll();
  g_list_result = 1;
  std::vector<HostGroup> groups;
  EXPECT_EQ(api_.取群列表(42, &groups), 1);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].group, 111);
  EXPECT_EQ(Gbk{groups[0].name}, Gbk{G(u8"第一群")});
  EXPECT_EQ(groups[1].group, -222);
  EXPECT_EQ(groups[1].name, "second");
  // The logged 1 and 0 are the dimensions and the element count of the list as the fake received
  // it.
  EXPECT_EQ(g_calls.log[0], "list 42 1 0");  // the caller hands over an empty list

  // The fake still hands over two filled groups, but a result of 0 means they must not be read, so
  // the vector stays empty.
  g_list_result = 0;
  groups.clear();
  EXPECT_EQ(api_.取群列表(42, &groups), 0);
  EXPECT_TRUE(groups.empty());
}

TEST_F(HostApiTest, RebindReplacesKeyAndTable) {
  BindAll();
  g_calls.result = "d/";
  EXPECT_EQ(api_.取插件数据目录(), "d/");
  // The new table replaces the old one instead of being merged into it: the log operation is
  // missing from it, so the last call gives empty text.
  api_.Bind("NEW", G(u8"{\"取插件数据目录\":") + Address(&FakeDirectory) + "}");
  api_.取插件数据目录();
  EXPECT_EQ(g_calls.log.back(), "dir NEW");
  EXPECT_EQ(api_.输出日志("x"), "");
}

// The flag adds one blank after the bracket. The number is printed with its sign and over the full
// 64-bit range, up to 9223372036854775807.
TEST(MessageCodes, MentionCode) {
  EXPECT_EQ(MentionCode(12345, false), "[@12345]");
  EXPECT_EQ(MentionCode(12345, true), "[@12345] ");
  EXPECT_EQ(MentionCode(-9, false), "[@-9]");
  EXPECT_EQ(MentionCode(9223372036854775807LL, false), "[@9223372036854775807]");
}

// A binding made through one call of Host() is visible through the next only if both return the
// same object.
TEST(HostInstance, IsOneObject) { EXPECT_EQ(&Host(), &Host()); }

}  // namespace
}  // namespace zevrin
