// Copies of the host's event records: each copy owns its texts and blocks, the host's record is
// never touched, null stays null and an empty byte block is still copied.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "hostapi/host_records.h"

namespace zevrin {
namespace {

// The layout of the 32-bit build, checked here too so a change to the header fails this test.
static_assert(sizeof(void*) != 4 || sizeof(GroupMessageEvent) == 120);
// Where pointers are not 4 bytes wide the first operand is true and the assertion passes, so these
// sizes and offsets bind only the 32-bit build.
static_assert(sizeof(void*) != 4 || sizeof(PrivateMessageEvent) == 128);
static_assert(sizeof(void*) != 4 || sizeof(FrameworkEvent) == 68);
static_assert(sizeof(void*) != 4 || sizeof(GuildPushEvent) == 168);
static_assert(sizeof(void*) != 4 || sizeof(PluginMessageEvent) == 16);
static_assert(sizeof(void*) != 4 || offsetof(GroupMessageEvent, Content) == 76);
static_assert(sizeof(void*) != 4 || offsetof(GroupMessageEvent, OtherQQ) == 108);
static_assert(sizeof(void*) != 4 || offsetof(GroupMessageEvent, MessageType) == 68);
static_assert(sizeof(void*) != 4 || offsetof(PrivateMessageEvent, Content) == 68);
static_assert(sizeof(void*) != 4 || offsetof(PrivateMessageEvent, MessageType) == 76);
static_assert(sizeof(void*) != 4 || offsetof(FrameworkEvent, EventType) == 60);

// A byte block as the host builds it.
std::vector<unsigned char> Block(const std::string& bytes) {
  // Eight header bytes are followed by the payload, so "a\0b" gives 11 bytes: dimensions 1, count
  // 3, then the three bytes. The returned vector owns the memory, and a record pointing into it
  // must not outlive it.
  std::vector<unsigned char> b(8 + bytes.size());
  HostByteBlock h{1, static_cast<std::int32_t>(bytes.size())};
  std::memcpy(b.data(), &h, 8);
  std::memcpy(b.data() + 8, bytes.data(), bytes.size());
  return b;
}

// The length comes from the header's count and not from a terminator, so zero bytes inside the
// payload survive. The pointer must not be null.
std::string BlockBytes(const HostByteBlock* b) {
  return std::string(reinterpret_cast<const char*>(b) + 8, static_cast<std::size_t>(b->count));
}

TEST(Records, GroupCopyOwnsItsTextsAndBlock) {
  char content[] = "hello";
  char other[] = "t32";
  // The explicit length 3 matters: built from the literal alone, the string would end at the inner
  // zero byte.
  auto block = Block(std::string("a\0b", 3));
  GroupMessageEvent host;
  std::memset(&host, 0x5A, sizeof host);  // opaque bytes keep whatever the host put there
  host.Sender = 1001;
  host.Account = 2002;
  host.Group = 3003;
  host.MessageType = 83;
  host.OtherQQ = -4;
  host.Content = content;
  host.text_32 = other;
  // After the fill these pointers hold 0x5A bytes. Copying the record would follow them as texts,
  // so each one is nulled first.
  host.text_36 = host.text_72 = host.text_80 = host.text_96 = host.text_104 = nullptr;
  host.block_100 = reinterpret_cast<HostByteBlock*>(block.data());
  // This snapshot shares the host's pointers. It can show a changed field or pointer, but not a
  // change in the text behind one, which is why the texts are compared separately at the end.
  GroupMessageEvent before = host;

  {
    // The inner scope ends the copy's life before the host is checked, so the final comparisons
    // also cover what its destruction does.
    RecordCopy<GroupMessageEvent> copy(&host);
    EXPECT_EQ(copy->Sender, 1001);
    EXPECT_EQ(copy->Account, 2002);
    EXPECT_EQ(copy->Group, 3003);
    EXPECT_EQ(copy->MessageType, 83);
    EXPECT_EQ(copy->OtherQQ, -4);
    EXPECT_EQ(std::memcmp(copy->opaque_40, host.opaque_40, sizeof host.opaque_40), 0);
    EXPECT_EQ(std::memcmp(copy->opaque_116, host.opaque_116, sizeof host.opaque_116), 0);
    // An assertion stops the test here if the text is shared, because the write to the copy's
    // first character below would then land in the host's buffer.
    ASSERT_NE(copy->Content, content);
    EXPECT_STREQ(copy->Content, "hello");
    EXPECT_STREQ(copy->text_32, "t32");
    EXPECT_EQ(copy->text_36, nullptr);
    ASSERT_NE(copy->block_100, host.block_100);
    EXPECT_EQ(BlockBytes(copy->block_100), std::string("a\0b", 3));

    // Three kinds of change are tried: a write into the copied text, a replacement of the text
    // pointer, and a plain number.
    copy->Content[0] = 'J';
    ReplaceText(copy->text_32, "changed");
    copy->Sender = 1;
  }
  EXPECT_STREQ(content, "hello");
  EXPECT_STREQ(other, "t32");
  EXPECT_EQ(std::memcmp(&host, &before, sizeof host), 0);
  EXPECT_EQ(BlockBytes(host.block_100), std::string("a\0b", 3));
}

TEST(Records, NullTextsStayNullAndEmptyBlockIsCopiedAsHeader) {
  auto empty = Block("");
  PrivateMessageEvent host;
  // Zeroing makes the text and block pointers null, so block_92, set below, is the only one with
  // something to copy.
  std::memset(&host, 0, sizeof host);
  host.Sender = 7;
  host.MessageType = 166;
  host.block_92 = reinterpret_cast<HostByteBlock*>(empty.data());
  // CopyRecord hands back a plain record, which the test gives up itself through ReleaseRecord.
  // RecordCopy, used in the other tests, ties the copy to a scope instead.
  PrivateMessageEvent copy = CopyRecord(&host);
  EXPECT_EQ(copy.Content, nullptr);
  EXPECT_EQ(TextOf(copy.Content), "");
  ASSERT_NE(copy.block_92, nullptr);
  EXPECT_NE(copy.block_92, host.block_92);
  EXPECT_EQ(copy.block_92->dimensions, 1);
  EXPECT_EQ(copy.block_92->count, 0);
  EXPECT_EQ(copy.block_112, nullptr);
  EXPECT_EQ(copy.MessageType, 166);
  ReleaseRecord(copy);
  // Releasing also nulls the pointer, so the record is not left pointing at freed memory.
  EXPECT_EQ(copy.block_92, nullptr);
}

TEST(Records, NullRecordGivesEmptyCopy) {
  RecordCopy<GroupMessageEvent> copy(nullptr);
  EXPECT_EQ(copy->Content, nullptr);
  EXPECT_EQ(copy->Sender, 0);
}

TEST(Records, FrameworkGuildAndPluginCopiesDuplicateEveryText) {
  char a[] = "a", b[] = "b", c[] = "c", d[] = "d";
  FrameworkEvent fw;
  // The filler gives number_64 a known non-zero value, so a copy that merely zeroed it would be
  // noticed. The text pointers must all be set before copying.
  std::memset(&fw, 0x11, sizeof fw);
  fw.text_44 = a;
  fw.text_48 = nullptr;
  fw.text_52 = c;
  fw.text_56 = d;
  fw.EventType = 9;
  {
    RecordCopy<FrameworkEvent> copy(&fw);
    EXPECT_EQ(copy->EventType, 9);
    EXPECT_EQ(copy->number_64, fw.number_64);
    EXPECT_NE(copy->text_44, a);
    EXPECT_STREQ(copy->text_44, "a");
    EXPECT_EQ(copy->text_48, nullptr);
    copy->text_56[0] = 'X';
  }
  EXPECT_STREQ(d, "d");

  GuildPushEvent guild;
  std::memset(&guild, 0x22, sizeof guild);
  // Pointers to members let the same loops fill, compare and overwrite twelve text fields. A text
  // field missing here would keep its 0x22 filler as a pointer.
  char* GuildPushEvent::*texts[] = {&GuildPushEvent::text_32,  &GuildPushEvent::text_44,  &GuildPushEvent::text_56,
                                    &GuildPushEvent::text_60,  &GuildPushEvent::text_92,  &GuildPushEvent::text_96,
                                    &GuildPushEvent::text_108, &GuildPushEvent::text_112, &GuildPushEvent::text_148,
                                    &GuildPushEvent::text_152, &GuildPushEvent::text_156, &GuildPushEvent::text_160};
  std::vector<std::string> owned;
  // All the strings are added before any address is taken. Growing the vector moves its strings,
  // and short ones keep their characters inside the object, so a pointer taken earlier could
  // dangle.
  for (std::size_t i = 0; i < std::size(texts); ++i) owned.push_back("g" + std::to_string(i));
  for (std::size_t i = 0; i < std::size(texts); ++i) guild.*texts[i] = owned[i].data();
  guild.text_60 = nullptr;
  {
    RecordCopy<GuildPushEvent> copy(&guild);
    for (std::size_t i = 0; i < std::size(texts); ++i) {
      // The one null entry is checked and skipped, since the write at the end of the loop body
      // needs a real text.
      if (texts[i] == &GuildPushEvent::text_60) {
        EXPECT_EQ((*copy).*texts[i], nullptr);
        continue;
      }
      EXPECT_NE((*copy).*texts[i], guild.*texts[i]) << i;
      EXPECT_STREQ((*copy).*texts[i], owned[i].c_str()) << i;
      ((*copy).*texts[i])[0] = 'Z';
    }
    EXPECT_EQ(copy->number_164, guild.number_164);
    EXPECT_EQ(std::memcmp(copy->opaque_116, guild.opaque_116, sizeof guild.opaque_116), 0);
  }
  // The 'Z' written into each copied text must not have reached the sources, which still begin
  // with 'g'.
  for (std::size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(owned[i][0], 'g');

  PluginMessageEvent pm{a, b, c, nullptr};
  PluginMessageEvent copy = CopyRecord(&pm);
  EXPECT_STREQ(copy.text_0, "a");
  EXPECT_NE(copy.text_8, c);
  EXPECT_EQ(copy.text_12, nullptr);
  ReleaseRecord(copy);
}

}  // namespace
}  // namespace zevrin
