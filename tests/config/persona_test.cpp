// The persona's stored form: old and hand-edited values read as they stand, line breaks survive.
#include "config/persona.h"

#include <gtest/gtest.h>

#include "config/config_test_dir.h"
#include "config/settings.h"
#include "support/gbk_print.h"
#include "system/build_info.h"

namespace zevrin::testing {
namespace {

TEST(PersonaForm, ValuesWithoutTheMarkerReadAsTheyStand) {
  // What files hold today or a hand edit writes: backslashes, escapes-to-be and GBK characters whose
  // trail byte is '\' (誠 is D5 5C, 淺 9C 5C) all stay byte for byte.
  const char* const kStored[] = {u8"你是小栗。", u8"路径 C:\\new\\table 与 \\n 不是换行", u8"誠淺\\n", "",
                                 u8"多行\\ 但不是标记", u8" \\多行\\ 前有空格"};
  for (const char* utf8 : kStored) {
    const std::string stored = G(utf8);
    EXPECT_EQ(Gbk{DecodePersona(stored)}, Gbk{stored}) << utf8;
    EXPECT_EQ(Gbk{EncodePersona(stored)}, Gbk{stored}) << "one line is stored as it is: " << utf8;
  }
}

TEST(PersonaForm, LineBreaksAreEscapedBehindTheMarkerAndComeBackAsCrLf) {
  struct Case {
    const char* text;    // UTF-8
    const char* stored;  // UTF-8
    const char* back;    // UTF-8, as shown again
  } cases[] = {
      {u8"一\r\n二\r\n三", u8"\\多行\\一\\n二\\n三", u8"一\r\n二\r\n三"},
      {u8"a\nb\rc\r\n", u8"\\多行\\a\\nb\\nc\\n", u8"a\r\nb\r\nc\r\n"},
      {u8"C:\\dir\r\n誠淺\\n", u8"\\多行\\C:\\\\dir\\n誠淺\\\\n", u8"C:\\dir\r\n誠淺\\n"},
      // One kind of line end alone, at the very end too: each sends the text the escaped way.
      {u8"a\rb", u8"\\多行\\a\\nb", u8"a\r\nb"},
      {u8"一行\n", u8"\\多行\\一行\\n", u8"一行\r\n"},
      // A one-line text that starts like the escaped form is escaped too, or it would read back changed.
      {u8"\\多行\\x\\n", u8"\\多行\\\\\\多行\\\\x\\\\n", u8"\\多行\\x\\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string stored = EncodePersona(G(c.text));
    EXPECT_EQ(Gbk{stored}, Gbk{G(c.stored)});
    EXPECT_EQ(stored.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(Gbk{DecodePersona(stored)}, Gbk{G(c.back)});
  }
  // A hand edit of the escaped form: a backslash before anything else stays.
  EXPECT_EQ(Gbk{DecodePersona(G(u8"\\多行\\a\\tb\\"))}, Gbk{G(u8"a\\tb\\")});
}

class PersonaFileTest : public ConfigDirTest {};

TEST_F(PersonaFileTest, ReadAndWriteGoThroughTheAccountsSection) {
  EXPECT_EQ(ReadPersona("1"), kDefaultPersona);
  ASSERT_TRUE(WritePersona("1", G(u8"第一行\r\n第二行")));
  EXPECT_EQ(Gbk{ReadPersona("1")}, Gbk{G(u8"第一行\r\n第二行")});
  WriteRaw(G(u8"机器人配置.ini"), G(u8"[2]\r\n人设=手写的 C:\\new 人设\r\n"));
  EXPECT_EQ(Gbk{ReadPersona("2")}, Gbk{G(u8"手写的 C:\\new 人设")});
}

TEST_F(PersonaFileTest, AGroupsPersonaIsKeptPerAccountAndGroupAndBlankRemovesIt) {
  EXPECT_EQ(ReadGroupPersona("1", "200"), "");
  EXPECT_TRUE(WriteGroupPersona("1", "200", "   ")) << "removing what is not there is no failure";
  ASSERT_TRUE(WriteGroupPersona("1", "200", G(u8"本群的猫娘\r\n第二行 C:\\new")));
  EXPECT_EQ(Gbk{ReadGroupPersona("1", "200")}, Gbk{G(u8"本群的猫娘\r\n第二行 C:\\new")});
  EXPECT_EQ(Gbk{ReadSetting(G(u8"群聊配置.ini"), "1", G(u8"200人设"), "")}, Gbk{G(u8"\\多行\\本群的猫娘\\n第二行 C:\\\\new")})
      << "stored as the persona page stores multi-line personas";
  EXPECT_EQ(ReadGroupPersona("2", "200"), "") << "another account's group";
  EXPECT_EQ(ReadGroupPersona("1", "20"), "") << "another group";
  EXPECT_EQ(Gbk{ReadPersona("1")}, Gbk{std::string(kDefaultPersona)}) << "the account's own is untouched";
  ASSERT_TRUE(WriteGroupPersona("1", "200", "\r\n "));
  EXPECT_EQ(ReadGroupPersona("1", "200"), "");
  EXPECT_EQ(ReadSetting(G(u8"群聊配置.ini"), "1", G(u8"200人设"), "none"), "none") << "the key is gone";
  WriteRaw(G(u8"群聊配置.ini"), G(u8"[1]\r\n300人设= \r\n301人设=手写\r\n"));
  EXPECT_EQ(ReadGroupPersona("1", "300"), "") << "blank counts as none";
  EXPECT_EQ(Gbk{ReadGroupPersona("1", "301")}, Gbk{G(u8"手写")});
}

}  // namespace
}  // namespace zevrin::testing
