// Readable texts: every kind of host code at the start, the end and inside text, nested codes,
// GBK characters whose trail byte looks like a bracket or '@', and the nicknames kept per member.
#include "messaging/readable_question.h"

#include <gtest/gtest.h>

#include "messaging/fake_host.h"
#include "support/gbk_print.h"

namespace zevrin {
namespace {

using testing::G;
using testing::Gbk;

// Checks how a message in the host's code syntax is turned into text a person could read, and how
// member names are fetched and kept. The first two tests pass their own name lookup, so they need
// no host. The last one goes through the fake host and counts its questions, which is why it must
// forget the kept names before it starts. Cases are written in UTF-8 and converted with G, since
// the functions under test work on GBK bytes.
constexpr std::int64_t kBot = 10001;

// An empty result stands for a member without a name, and ReadableText then shows the number:
// [@444] becomes @444.
std::string Names(std::int64_t qq) {
  if (qq == 333) return G(u8"小明");
  if (qq == 10002) return G(u8"另一个机器人");
  return "";
}

TEST(ReadableText, CodesBecomePlaceholdersMentionsBecomeNames) {
  // A mention of kBot disappears together with one blank after it, so "问[@10001] 一下" gives "问一下".
  // Another member's mention keeps its blank: "[@333] 你看这个" gives "@小明 你看这个".
  struct Case {
    const char* text;  // UTF-8
    const char* want;  // UTF-8
  } cases[] = {
      // Pictures.
      {u8"[pic,hash=AB12CD]", u8"[图片]"},
      {u8"看[flashPic,hash=9F]", u8"看[图片]"},
      {u8"[picFile,path=C:\\图\\a.png,wide=0,high=0,cartoon=false,str=]好看吗", u8"[图片]好看吗"},
      {u8"[flashPicFile,path=a.gif,wide=1,high=2,cartoon=true]", u8"[图片]"},
      {u8"[picShow,hash=AA,showtype=40000,wide=0,high=0,cartoon=false]", u8"[图片]"},
      {u8"[Graffiti,ModelId=1,hash=H,url=http://x/y]", u8"[图片]"},
      // Faces and stickers.
      {u8"[Face,Id=178,name=斜眼笑]", u8"[表情]"},
      {u8"[bq12]哈", u8"[表情]哈"},
      {u8"[bigFace,Id=11464,name=[骰子]1,hash=4823D3ADB15DF08014CE5C6396B27A5C,flag=7de39febcf45e6db]", u8"[表情]"},
      {u8"[smallFace,name=/哭,Id=5]", u8"[表情]"},
      {u8"[Sticker,X=1,Y=2,Width=3,Height=4,Rotate=0,Req=5,Random=6,SendTime=7]", u8"[表情]"},
      {u8"[Lottie,Id=1,name=x]", u8"[表情]"},
      {u8"[SuperShow,Id=1,name=x,hash=y]", u8"[表情]"},
      {u8"[limiShow,Id=1,name=x,type=2,info=z]", u8"[表情]"},
      {u8"[Shoot,name=x,Faceid=1,Count=2]", u8"[表情]"},
      {u8"[Shake,name=抖一抖,Type=0,Id=1,Count=1]", u8"[表情]"},
      // Voice, video, reply.
      {u8"[Voi,hash=1,time=3]", u8"[语音]"},
      {u8"[Audio,hash=1]", u8"[语音]"},
      {u8"[AudioFile,path=a.amr,type=0,content=,time=2]", u8"[语音]"},
      {u8"[litleVideo,linkParam=L,hash1=a,hash2=b,wide=1,high=2,time=3]", u8"[视频]"},
      {u8"[Reply,Content=原话,SendQQID=333,Req=1,Random=2,SendTime=3]你说啥", u8"[回复]你说啥"},
      // Nested: a reply quoting a picture is one reply; codes side by side stay apart.
      {u8"[Reply,Content=看[pic,hash=1]这个,SendQQID=333,Req=1]好图", u8"[回复]好图"},
      {u8"[Reply,Content=半个[括号,SendQQID=333]后面", u8"[回复]后面"},
      {u8"[pic,hash=1][Face,Id=2][pic,hash=3]", u8"[图片][表情][图片]"},
      {u8"[[pic,hash=1]]", u8"[[图片]]"},
      // Mentions.
      {u8"[@10001] 你好", u8"你好"},
      {u8"你好[@10001]", u8"你好"},
      {u8"问[@10001] 一下", u8"问一下"},
      {u8"[@10001]", u8""},
      {u8"[@333] 你看这个", u8"@小明 你看这个"},
      {u8"[@444]说得对", u8"@444说得对"},
      {u8"[@10002] 你也来", u8"@另一个机器人 你也来"},
      {u8"[@all] 开会了", u8"@全体成员 开会了"},
      // Unknown codes and brackets that close no code stay as they are.
      {u8"[Share,ID=333,Type=Friend]", u8"[Share,ID=333,Type=Friend]"},
      {u8"[flashWord,Desc=a,Resid=b,Prompt=c]", u8"[flashWord,Desc=a,Resid=b,Prompt=c]"},
      {u8"[Honest,ToUin=1,ToNick=n,Desc=d,Time=t,Random=r,Bgtype=0]", u8"[Honest,ToUin=1,ToNick=n,Desc=d,Time=t,Random=r,Bgtype=0]"},
      {u8"[#12345] 话题", u8"[#12345] 话题"},
      {u8"[Pic,hash=1]", u8"[Pic,hash=1]"},
      {u8"[pic", u8"[pic"},
      {u8"[pic,hash=1", u8"[pic,hash=1"},
      {u8"[]", u8"[]"},
      {u8"[@abc] [@] [@12a]", u8"[@abc] [@] [@12a]"},
      {u8"数组 a[0] 和 b[i]", u8"数组 a[0] 和 b[i]"},
      {u8"[bq] [bqx1]", u8"[bq] [bqx1]"},
      // Blanks stay, inside and around.
      {u8"how are you  [Face,Id=1]  ok", u8"how are you  [表情]  ok"},
      {u8"int main() { return 0; }", u8"int main() { return 0; }"},
      // GBK neighbours: 癧 is B0 5B ('['), 癩 B0 5D (']'), 癅 B0 40 ('@').
      {u8"癧pic,hash=1]", u8"癧pic,hash=1]"},
      {u8"癩[pic,hash=1]癩", u8"癩[图片]癩"},
      {u8"[Face,Id=1,name=癩]后", u8"[表情]后"},
      {u8"[Face,Id=1,name=癧]后", u8"[表情]后"},
      {u8"癅10001] [癅10001]", u8"癅10001] [癅10001]"},
      {u8"癧@333]", u8"癧@333]"},
  };
  for (const Case& c : cases) {
    // The row's text is its only label, so a failure in the loop names the case by it.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Gbk{ReadableText(G(c.text), kBot, Names)}, Gbk{G(c.want)});
  }
}

TEST(ReadableText, ALeadByteAtTheEndIsKeptAsItIs) {
  // 0xB0 opens a two-byte GBK character whose second byte is missing. It is appended raw because G
  // takes UTF-8, which has no way to write half a GBK character. A scan that steps two bytes at a
  // lead byte must not run past the end here.
  const std::string text = G(u8"[pic,hash=1]") + std::string("\xB0");
  EXPECT_EQ(Gbk{ReadableText(text, kBot, Names)}, Gbk{G(u8"[图片]") + std::string("\xB0")});
}

TEST(MemberNickname, TheHostIsAskedOncePerMemberAndANamelessOneShowsItsNumber) {
  testing::FakeHost& host = testing::FakeHost::Get();
  host.Install();
  host.Reset();
  // Kept names belong to the process; one left by an earlier test would save a question and upset
  // the counts below.
  ForgetMemberNicknames();
  host.SetNickname(333, G(u8"小明"));
  // CR and LF each turn into a blank, hence the two blanks in the name expected below.
  host.SetNickname(555, G(u8"换\r\n行的名字"));
  EXPECT_EQ(Gbk{MemberNickname(333)}, Gbk{G(u8"小明")});
  EXPECT_EQ(Gbk{MemberNickname(333)}, Gbk{G(u8"小明")});
  // No name was set for 444. The second call must not ask again either, so the missing name is
  // kept like a real one.
  EXPECT_EQ(MemberNickname(444), "444");
  EXPECT_EQ(MemberNickname(444), "444");
  EXPECT_EQ(Gbk{MemberNickname(555)}, Gbk{G(u8"换  行的名字")}) << "a name is one line";
  // Five calls so far, but three members: 333, 444 and 555.
  EXPECT_EQ(host.NicknameAsks(), 3);
  // Without a lookup argument the names come from those kept per member, so the count stays at 3.
  EXPECT_EQ(Gbk{ReadableText(G(u8"[@333] 和 [@444]"), kBot)}, Gbk{G(u8"@小明 和 @444")});
  EXPECT_EQ(host.NicknameAsks(), 3);
  ForgetMemberNicknames();
  // The new name shows only because the kept one was forgotten first; that costs the fourth
  // question.
  host.SetNickname(333, G(u8"大明"));
  EXPECT_EQ(Gbk{MemberNickname(333)}, Gbk{G(u8"大明")});
  EXPECT_EQ(host.NicknameAsks(), 4);
}

}  // namespace
}  // namespace zevrin
