// The registration record, text for text, and the builder's escaping and skipping rules.
#include <gtest/gtest.h>

#include "system/build_info.h"
#include "plugin/lifecycle.h"
#include "hostapi/operation_names.h"
#include "plugin/registration.h"
#include "support/gbk_print.h"

namespace zevrin {
namespace {

using testing::G;
using testing::Gbk;

std::string ExpectedRecord(const std::string& addresses) {
  const std::string need = G(u8"\":{\"desc\":\"必要权限\"}");
  return G(u8"{\"sdkv\":\"5.1.7\",\"appname\":\"ZevrinGPT\",\"author\":\"") + kAuthorName +
         G(u8"\",\"appv\":\"1.3.0\",\"describe\":\"这是一款基于GPT模型上可自定义设置人设的插件；定制Q：") +
         kMakerContact + "\"," + addresses + ",\"data\":{\"needapilist\":{" +
         G(u8"\"输出日志") + need + G(u8",\"取框架QQ") + need + G(u8",\"取群列表") + need +
         G(u8",\"发送好友消息") + need + G(u8",\"发送群消息") + need + G(u8",\"上传群图片") + need +
         G(u8",\"上传小视频") + need + "}}}";
}

// The addresses are all different, so two swapped members would show. Those left unset must appear
// as 0 and not be left out.
TEST(Registration, RecordIsExactWithSignedAddresses) {
  ExportAddresses a;
  a.app_start = 11;
  a.app_end = 12;
  a.app_unload = 13;
  a.control_panel = 14;
  a.on_group = 15;
  a.on_guild_push = 16;
  a.on_event = -17;  // an address above 2 GiB in a 32-bit process is written negative
  std::string expected = ExpectedRecord(
      "\"getticketaddres\":0,\"getvefcodeaddres\":0,\"useproaddres\":11,\"banproaddres\":12,"
      "\"unitproaddres\":13,\"setproaddres\":14,\"friendmsaddres\":0,\"groupmsaddres\":15,"
      "\"ChannelFunc\":16,\"eventmsaddres\":-17,\"PmDealFunc\":0");
  EXPECT_EQ(Gbk{BuildRegistrationRecord(a)}, Gbk{expected});
}

TEST(Registration, FullWidthAddressOfNativeBuild) {
  if (sizeof(void*) != 8) GTEST_SKIP() << "64-bit addresses exist only in the native build";
  ExportAddresses a;
  // The value needs more than 32 bits. Cut to its low half it would be written as 305419896
  // instead of the number expected below.
  a.app_start = static_cast<std::intptr_t>(0x7f0012345678LL);
  EXPECT_NE(BuildRegistrationRecord(a).find("\"useproaddres\":139638282147448,"), std::string::npos);
}

TEST(Registration, TableHoldsTheSevenRequestedNamesAtTheirPositions) {
  const std::pair<int, const char*> fixed[] = {{1, u8"输出日志"},   {2, u8"发送好友消息"}, {3, u8"发送群消息"},
                                              {15, u8"上传群图片"}, {25, u8"取框架QQ"},    {27, u8"取群列表"},
                                              {127, u8"上传小视频"}};
  // Positions count from 1 while the array counts from 0: position 15 is kOperationNames[14].
  for (const auto& [pos, name] : fixed) EXPECT_EQ(Gbk{kOperationNames[pos - 1]}, Gbk{G(name)}) << pos;
  for (int i = 0; i < kOperationNameCount; ++i) {
    ASSERT_NE(kOperationNames[i], nullptr);
    EXPECT_NE(std::string(kOperationNames[i]), "") << i;
  }
}

// Cleaning has to step over a double-byte character as a unit. In 0x95 0x5C the second byte equals
// a backslash; dropping it alone would leave a stray lead byte that swallows the next character.
TEST(Registration, NameLosesForbiddenCharactersButKeepsDoubleByteCharacters) {
  EXPECT_EQ(CleanAppName("a/b\\c:d*e?f\"g<h>i|j'k\r\nl"), "abcdefghijkl");
  // Double-byte characters whose trail byte equals '\\' or '|' stay whole.
  const std::string with_trail = "\x95\x5C" "x\x81\x7C";
  EXPECT_EQ(CleanAppName(with_trail), with_trail);
}

// The two setters treat a quote mark differently: the name loses it, while the author keeps it in
// escaped form, together with the backslash and the line break.
TEST(Registration, StringMembersAreEscaped) {
  RegistrationBuilder b;
  b.SetName("Zev\"rin");
  b.SetAuthor("a\\b\"c\r\nd");
  std::string out = b.Write();
  EXPECT_NE(out.find("\"appname\":\"Zevrin\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"author\":\"a\\\\b\\\"c\\r\\nd\""), std::string::npos) << out;
}

TEST(Registration, RequestedOperationsSkipBadPositionsAndBlankDescriptions) {
  // Valid positions run from 1 to 372, so of 0, 373, -1 and 2 only 2 remains. A description is
  // trimmed of ordinary and full-width spaces at both ends, keeping those inside, and a request
  // whose description is then empty is dropped.
  struct Case {
    std::vector<int> positions;
    std::string description;
    std::string list;
  } cases[] = {
      {{1, 3}, "x", G(u8"\"输出日志\":{\"desc\":\"x\"},\"发送群消息\":{\"desc\":\"x\"}")},
      {{0, 373, -1, 2}, "x", G(u8"\"发送好友消息\":{\"desc\":\"x\"}")},
      {{1, 2}, "", ""},
      {{1, 2}, G(u8"  　 "), ""},
      {{1}, G(u8" 　a b　 "), G(u8"\"输出日志\":{\"desc\":\"a b\"}")},
      {{372}, "y", std::string("\"") + kOperationNames[371] + "\":{\"desc\":\"y\"}"},
  };
  for (const auto& c : cases) {
    RegistrationBuilder b;
    for (int p : c.positions) b.RequestOperation(p, c.description);
    std::string out = b.Write();
    // Compares from the list to the end of the record. The three closing braces end the list,
    // "data" and the record itself.
    EXPECT_EQ(Gbk{out.substr(out.find("\"needapilist\":"))}, Gbk{"\"needapilist\":{" + c.list + "}}}"});
  }
}

}  // namespace
}  // namespace zevrin
