// The markdown cleaner: each construct that QQ would show raw, what stays untouched, and GBK
// characters whose trail bytes equal markdown's own punctuation.
#include "messaging/markdown_text.h"

#include <gtest/gtest.h>

#include "support/gbk_print.h"

namespace zevrin {
namespace {

using testing::G;
using testing::Gbk;

TEST(MarkdownTextTest, Table) {
  struct Case {
    const char* name;
    const char* in;
    const char* out;
  } cases[] = {
      {"heading", u8"# 标题\n正文", u8"标题\n正文"},
      {"deep heading with closing marks", u8"### 小节 ###\r\n", u8"小节\r\n"},
      {"hash without blank is text", u8"#标签 与 C# 语言", u8"#标签 与 C# 语言"},
      {"bold and italic", u8"这是**重点**和*强调*，还有***两者***", u8"这是重点和强调，还有两者"},
      {"underscores at word edges", u8"__粗__ 与 _斜_ 但 snake_case_name 不变", u8"粗 与 斜 但 snake_case_name 不变"},
      {"strike", u8"~~删掉~~留下", u8"删掉留下"},
      {"lone markers stay", u8"2 * 3 = 6，单个*号，结尾 *", u8"2 * 3 = 6，单个*号，结尾 *"},
      {"bullet becomes a dash", u8"* 第一\n+ 第二\n- 第三", u8"- 第一\n- 第二\n- 第三"},
      {"fence lines go, code stays as written", u8"看：\n```python\nx = **y** # 注释\n```\n完",
       u8"看：\nx = **y** # 注释\n完"},
      {"inline code", u8"运行 `rm *.tmp` 即可，或 ``a`b``", u8"运行 rm *.tmp 即可，或 a`b"},
      {"link", u8"见[官网](https://example.org/a_b)吧", u8"见官网 (https://example.org/a_b)吧"},
      {"link whose text is its address", u8"[https://x.y](https://x.y)", u8"https://x.y"},
      {"image", u8"![图](http://p/1.png)", u8"图 (http://p/1.png)"},
      {"autolink", u8"<https://example.org>", u8"https://example.org"},
      {"bold link", u8"**[点这里](http://a)**", u8"点这里 (http://a)"},
      {"rich code is no link", u8"[@12345] 你好 [Face,Id=1]", u8"[@12345] 你好 [Face,Id=1]"},
      {"escaped markers", u8"\\*不是强调\\* 和 \\# 号", u8"*不是强调* 和 # 号"},
      // Lines with one kind of mark alone, each of which must take the long way.
      {"code alone", u8"运行 `ls` 即可", u8"运行 ls 即可"},
      {"escape alone", u8"转义 \\# 号", u8"转义 # 号"},
      {"quote and rule", u8"> 引用\n---\n正文", u8"引用\n\n正文"},
      {"unclosed fence keeps the rest", u8"```\n*a*\n", u8"*a*\n"},
      {"trail byte ] before (", u8"[癩](x)", u8"癩 (x)"},
      {"trail byte \\ before *", u8"癨*斜*", u8"癨斜"},
      {"trail bytes ` _ ~ are no markers", u8"癭a癭 癬b癬 皛c皛", u8"癭a癭 癬b癬 皛c皛"},
      {"trail byte [ is no link", u8"盵癧](x)", u8"盵癧](x)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Gbk{MarkdownToPlainText(G(c.in))}, Gbk{G(c.out)});
  }
  // The same with lead bytes from the ends of the GBK range (81-A0, F8-FE), as raw bytes.
  const Case raw[] = {
      {"trail byte ] after lead 81", "[\x81\x5D](x)", "\x81\x5D (x)"},
      {"trail byte ] after lead FE", "[\xFE\x5D](x)", "\xFE\x5D (x)"},
      {"trail byte \\ after lead FE before *", "\xFE\x5C*a*", "\xFE\x5C" "a"},
      {"trail bytes [ and ` are no markers", "\xFE\x5B\x8F\x40](x) \xFE\x60" "a\xFE\x60",
       "\xFE\x5B\x8F\x40](x) \xFE\x60" "a\xFE\x60"},
  };
  for (const Case& c : raw) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Gbk{MarkdownToPlainText(c.in)}, Gbk{c.out});
  }
}

TEST(MarkdownTextTest, PlainTextPassesUnchanged) {
  const std::string plain = G(u8"你好！今天天气不错（微笑）。\r\n第二行：a-b, c.d; [@1] 100%");
  EXPECT_EQ(Gbk{MarkdownToPlainText(plain)}, Gbk{plain});
  // An answer that would clean to blank lines alone goes out as written.
  EXPECT_EQ(MarkdownToPlainTextOrSame("---\r\n***"), "---\r\n***");
  EXPECT_EQ(MarkdownToPlainTextOrSame("**a**\r\n---"), "a\r\n");
}

}  // namespace
}  // namespace zevrin
