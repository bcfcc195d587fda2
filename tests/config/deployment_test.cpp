// The deployment file as people save it: every encoding reads alike, values follow the file as it
// changes (within the clock's tick too), and a save keeps the file's encoding and every byte it does
// not change, or writes nothing when it cannot read the old text.
#include "config/deployment.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "config_test_dir.h"
#include "support/file_faults.h"
#include "support/gbk_print.h"
#include "system/system.h"

namespace zevrin::testing {
namespace {

std::string Utf16(std::string_view utf8, bool big_endian) {
  std::string out;
  for (char16_t c : Utf8ToUtf16(utf8)) {
    char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
  }
  return out;
}

struct Encoding {
  const char* name;
  std::string (*encode)(std::string_view utf8);  // whole file, mark included
};

const Encoding kEncodings[] = {
    {"GBK", [](std::string_view u) { return Utf8ToGbk(u); }},
    {"UTF-8", [](std::string_view u) { return std::string(u); }},
    {"UTF-8 BOM", [](std::string_view u) { return "\xEF\xBB\xBF" + std::string(u); }},
    {"UTF-16LE BOM", [](std::string_view u) { return "\xFF\xFE" + Utf16(u, false); }},
    {"UTF-16BE BOM", [](std::string_view u) { return "\xFE\xFF" + Utf16(u, true); }},
};

class DeploymentFileTest : public ConfigDirTest {
 protected:
  void Deploy(std::string_view bytes) { WriteRaw(G(u8"部署配置.ini"), bytes); }
  std::string Read(const char* section_utf8, const char* key_utf8) {
    return ReadDeploymentValue(G(section_utf8), G(key_utf8), "<none>");
  }
};

const char kFile[] =
    u8"; 部署 ☃ note\r\n"
    u8"[接口]\r\n1=http://one/v1/chat/completions\r\n2 = \"http://two\" \r\n"
    u8"[公告]\r\n链接=https://share.example/书签\r\n"
    u8"[头像]\r\n服务=avatar.example\n";

TEST_F(DeploymentFileTest, EveryEncodingReadsTheSameValues) {
  for (const Encoding& e : kEncodings) {
    SCOPED_TRACE(e.name);
    Deploy(e.encode(kFile));
    EXPECT_EQ(Read(u8"接口", u8"1"), "http://one/v1/chat/completions");
    EXPECT_EQ(Read(u8"接口", u8"2"), "http://two");
    EXPECT_EQ(Gbk{Read(u8"公告", u8"链接")}, Gbk{G(u8"https://share.example/书签")});
    EXPECT_EQ(Read(u8"头像", u8"服务"), "avatar.example");
    EXPECT_EQ(Read(u8"头像", u8"缺少"), "<none>");
    EXPECT_EQ(Read(u8"密钥", u8"1"), "<none>");
    DeploymentSettings s = ReadDeploymentSettings(SettingPath(kDeploymentFile));
    EXPECT_EQ(s.endpoints, "http://one/v1/chat/completions\r\nhttp://two");
    EXPECT_EQ(s.avatar_host, "avatar.example");
  }
}

TEST_F(DeploymentFileTest, ValidUtf8CountsAsUtf8AndAnythingElseAsGbk) {
  // "[头像]" in GBK is not valid UTF-8; a lone UTF-8 sequence cut short is not either.
  Deploy(G(u8"[头像]\r\n服务=某服务\r\n"));
  EXPECT_EQ(Gbk{Read(u8"头像", u8"服务")}, Gbk{G(u8"某服务")});
  Deploy("[a]\r\nk=\xE4\xB8\r\n");
  EXPECT_EQ(ReadDeploymentValue("a", "k", ""), "\xE4\xB8");
  Deploy("[a]\r\nk=plain\r\n");
  EXPECT_EQ(ReadDeploymentValue("A", "K", ""), "plain");
  std::filesystem::remove(std::filesystem::u8path(GbkToUtf8(SettingPath(kDeploymentFile))));
  EXPECT_EQ(ReadDeploymentValue("a", "k", "gone"), "gone");
}

TEST_F(DeploymentFileTest, AChangedFileIsReadAgainEvenAtTheSameSize) {
  Deploy(G(u8"[对话]\r\n开关=开\r\n"));
  EXPECT_EQ(Gbk{Read(u8"对话", u8"开关")}, Gbk{G(u8"开")});
  // Replaced by rename with the same length: only the identity tells it apart.
  const std::string path = SettingPath(kDeploymentFile);
  WriteRaw("next.ini", G(u8"[对话]\r\n开关=关\r\n"));
  std::filesystem::rename(std::filesystem::u8path(GbkToUtf8(dir_) + "next.ini"),
                          std::filesystem::u8path(GbkToUtf8(path)));
  EXPECT_EQ(Gbk{Read(u8"对话", u8"开关")}, Gbk{G(u8"关")});
  Deploy(G(u8"[对话]\r\n开关=开\r\n新=1\r\n"));
  EXPECT_EQ(Read(u8"对话", u8"新"), "1");
}

// Within one tick of the file system's clock an edit in place at the same size moves no part of the
// stamp (the test puts the write time back, and the change time goes with it); what was read from
// so young a file is read again until the stamp settles.
TEST_F(DeploymentFileTest, ASameSizeEditWithinTheClockTickIsSeen) {
  FileFaults faults;
  faults.ChangeTimeFollowsWriteTime();
  const std::string path = SettingPath(kDeploymentFile);
  Deploy(G(u8"[对话]\r\n重试次数=1\r\n"));
  const sys::FileStamp before = sys::StatFile(path);
  EXPECT_EQ(Read(u8"对话", u8"重试次数"), "1");
  Deploy(G(u8"[对话]\r\n重试次数=3\r\n"));
  ASSERT_TRUE(SetWriteTime(path, before.write_time));
  ASSERT_EQ(sys::StatFile(path), before);
  EXPECT_EQ(Read(u8"对话", u8"重试次数"), "3");
}

// A save rewrites the whole file from its old text; when that text cannot be read the save does not
// write at all, so no section, mark or encoding is lost.
TEST_F(DeploymentFileTest, ASaveAfterAFailedReadLeavesTheFileByteForByte) {
  const std::string bytes = "\xEF\xBB\xBF" + std::string(u8"[接口]\r\n1=http://one\r\n[公告]\r\n链接=https://s/1\r\n"
                                                          u8"[对话]\r\n重试次数=4\r\n");
  Deploy(bytes);
  const std::string path = SettingPath(kDeploymentFile);
  {
    FileFaults faults;
    faults.FailReads(path, -1);
    EXPECT_FALSE(SaveDeploymentSections({{G(u8"接口"), {{"1", "http://two"}}}}));
    EXPECT_GE(faults.FailedReads(), 1);
  }
  EXPECT_EQ(ReadRaw(G(u8"部署配置.ini")), bytes);
  ASSERT_TRUE(SaveDeploymentSections({{G(u8"接口"), {{"1", "http://two"}}}}));
  EXPECT_EQ(Read(u8"接口", u8"1"), "http://two");
  EXPECT_EQ(Read(u8"对话", u8"重试次数"), "4");
}

TEST_F(DeploymentFileTest, ReadersSeeOneWholeValueWhileTheFileIsSaved) {
  Deploy(G(u8"[对话]\r\n总时限秒数=180\r\n"));
  std::atomic<bool> done{false};
  std::atomic<int> odd{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!done) {
        std::string v = Read(u8"对话", u8"总时限秒数");
        if (v != "180" && v != "90") ++odd;
      }
    });
  }
  int failed_saves = 0;
  for (int i = 0; i < 200; ++i)
    if (!SaveDeploymentSections({{G(u8"对话"), {{G(u8"总时限秒数"), i % 2 ? "180" : "90"}}}})) ++failed_saves;
  done = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(failed_saves, 0);
  EXPECT_EQ(odd, 0);
  EXPECT_EQ(Read(u8"对话", u8"总时限秒数"), "180");
}

TEST_F(DeploymentFileTest, SaveKeepsTheEncodingAndTheBytesItDoesNotChange) {
  const char original[] =
      u8"; 部署 ☃ note\r\n"
      u8"[接口]\r\n; 第一行\r\n1=http://old\r\n2=\"http://two\"\r\n3=http://gone\r\n1=a later copy\r\n\r\n"
      u8"[头像]\r\n服务=avatar.example ☃";
  const char expected[] =
      u8"; 部署 ☃ note\r\n"
      u8"[接口]\r\n; 第一行\r\n1=http://新\r\n2=\"http://two\"\r\n4=http://four\r\n\r\n"
      u8"[头像]\r\n服务=avatar.example ☃\r\n"
      u8"[密钥]\r\n1=k\r\n";
  for (const Encoding& e : kEncodings) {
    if (std::string(e.name) == "GBK") continue;  // ☃ has no GBK form; the GBK file is below
    SCOPED_TRACE(e.name);
    Deploy(e.encode(original));
    ASSERT_TRUE(SaveDeploymentSections({
        {G(u8"接口"), {{"1", G(u8"http://新")}, {"2", "http://two"}, {"4", "http://four"}}},
        {G(u8"密钥"), {{"1", "k"}}},
    }));
    EXPECT_EQ(ReadRaw(G(u8"部署配置.ini")), e.encode(expected));
    EXPECT_EQ(Gbk{Read(u8"接口", u8"1")}, Gbk{G(u8"http://新")});
    EXPECT_EQ(Read(u8"接口", u8"3"), "<none>");
    EXPECT_EQ(Read(u8"密钥", u8"1"), "k");
  }
}

// The ends of a file's shape: the section saved last in the file, its last key without a line end
// (changed, kept, removed), a file of one line, lines ending in CR alone, in every encoding.
TEST_F(DeploymentFileTest, SaveKeepsEveryLineWhateverTheFileEndsWith) {
  const struct {
    const char* before;
    const char* after;
  } kShapes[] = {
      {u8"[头像]\r\n服务=a\r\n[接口]\r\n1=http://old", u8"[头像]\r\n服务=a\r\n[接口]\r\n1=http://new\r\n2=z\r\n"},
      {u8"[接口]\r\n1=http://new", u8"[接口]\r\n1=http://new\r\n2=z\r\n"},
      {u8"[接口]\r\n1=http://new\r\n3=gone", u8"[接口]\r\n1=http://new\r\n2=z\r\n"},
      {u8"[接口]\r\n1=http://new\r\n; 末行注释", u8"[接口]\r\n1=http://new\r\n; 末行注释\r\n2=z\r\n"},
      {u8"[接口]", u8"[接口]\r\n1=http://new\r\n2=z\r\n"},
      {u8"; 一行", u8"; 一行\r\n[接口]\r\n1=http://new\r\n2=z\r\n"},
      {u8"[头像]\r服务=a\r[接口]\r1=http://old\r", u8"[头像]\r服务=a\r[接口]\r1=http://new\r\n2=z\r\n"},
      {u8"[接口]\n2=z\n[头像]\n服务=a", u8"[接口]\n2=z\n1=http://new\r\n[头像]\n服务=a"},
  };
  for (const Encoding& e : kEncodings) {
    for (const auto& shape : kShapes) {
      SCOPED_TRACE(std::string(e.name) + ": " + shape.before);
      Deploy(e.encode(shape.before));
      ASSERT_TRUE(SaveDeploymentSections({{G(u8"接口"), {{"1", "http://new"}, {"2", "z"}}}}));
      EXPECT_EQ(Gbk{ReadRaw(G(u8"部署配置.ini"))}, Gbk{e.encode(shape.after)});
      EXPECT_EQ(Read(u8"接口", u8"2"), "z");
    }
  }
  // Half a UTF-16 unit at the end is dropped: what is added after it must stay readable.
  for (bool big_endian : {false, true}) {
    SCOPED_TRACE(big_endian);
    const std::string mark = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    Deploy(mark + Utf16(u8"[头像]\r\n服务=a", big_endian) + "x");
    ASSERT_TRUE(SaveDeploymentSections({{G(u8"接口"), {{"1", "http://new"}, {"2", "z"}}}}));
    EXPECT_EQ(ReadRaw(G(u8"部署配置.ini")), mark + Utf16(u8"[头像]\r\n服务=a\r\n[接口]\r\n1=http://new\r\n2=z\r\n", big_endian));
    EXPECT_EQ(Read(u8"头像", u8"服务"), "a");
  }
}

TEST_F(DeploymentFileTest, SaveOverADamagedFileLeavesOneSectionOfEachName) {
  // What an older save left: the sections appended a second (and third) time after other lines.
  Deploy(G(u8"[接口]\r\n1=http://old\r\n[头像]\r\n服务=avatar.example\r\n"
           u8"[接口]\r\n; 留下的注释\r\n1=http://old-copy\r\n2=http://stale\r\n"
           u8"[密钥]\r\n1=k-old\r\n[公告]\r\n链接=https://note\r\n[接口]\r\n3=http://third\r\n[密钥]\r\n2=k2"));
  ASSERT_TRUE(SaveDeploymentSections({{G(u8"接口"), {{"1", "http://new"}}}, {G(u8"密钥"), {{"1", "k"}}}}));
  EXPECT_EQ(Gbk{ReadRaw(G(u8"部署配置.ini"))},
            Gbk{G(u8"[接口]\r\n1=http://new\r\n[头像]\r\n服务=avatar.example\r\n; 留下的注释\r\n"
                  u8"[密钥]\r\n1=k\r\n[公告]\r\n链接=https://note\r\n")});
  const std::vector<DeploymentKey> keys = ReadDeploymentSection(G(u8"接口"));
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].value, "http://new");
  EXPECT_EQ(Read(u8"密钥", u8"2"), "<none>");
  EXPECT_EQ(Read(u8"公告", u8"链接"), "https://note");
}

TEST_F(DeploymentFileTest, SaveRefusesNamesAndValuesThatWouldReadBackOtherwise) {
  Deploy(G(u8"[接口]\r\n1=http://one\r\n"));
  const std::string before = ReadRaw(G(u8"部署配置.ini"));
  const std::vector<DeploymentSection> bad[] = {
      {{G(u8"接口"), {{"1", "http://x\r\n[密钥]\r\n1=sk-injected"}}}},
      {{G(u8"接口"), {{"1", std::string("a\0b", 3)}}}},
      {{G(u8"接口"), {{"1=2", "x"}}}},
      {{G(u8"接口"), {{"[a]", "x"}}}},
      {{G(u8"接口"), {{" 1", "x"}}}},
      {{G(u8"接口"), {{"", "x"}}}},
      {{G(u8"接]口"), {{"1", "x"}}}},
      {{"", {{"1", "x"}}}},
  };
  for (const auto& sections : bad) {
    EXPECT_FALSE(SaveDeploymentSections(sections));
    EXPECT_EQ(ReadRaw(G(u8"部署配置.ini")), before);
  }
  EXPECT_EQ(Read(u8"密钥", u8"1"), "<none>");
}

TEST_F(DeploymentFileTest, SaveCreatesAMissingFileAsGbkAndListsSections) {
  ASSERT_TRUE(SaveDeploymentSections({{G(u8"接口"), {{"1", G(u8"http://一")}, {"2", "http://two"}}}}));
  EXPECT_EQ(ReadRaw(G(u8"部署配置.ini")), G(u8"[接口]\r\n1=http://一\r\n2=http://two\r\n"));
  std::vector<DeploymentKey> keys = ReadDeploymentSection(G(u8"接口"));
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[1].name, "2");
  EXPECT_EQ(keys[1].value, "http://two");

  Deploy(G(u8"[接口]\r\n1=x\r\n2\r\n2=unread\r\n1=copy\r\n[接口]\r\n3=second section\r\n"));
  keys = ReadDeploymentSection(G(u8"接口"));
  ASSERT_EQ(keys.size(), 1u);  // a name's first line decides, as for reads
  EXPECT_EQ(keys[0].value, "x");
  EXPECT_TRUE(ReadDeploymentSection(G(u8"无此节")).empty());

  // The value-less "2" line would hide the saved key from reads; the later copy of 1 would keep
  // an old value in the file; the second [接口] goes with its keys.
  ASSERT_TRUE(SaveDeploymentSections({{G(u8"接口"), {{"1", "y"}, {"2", "z"}}}}));
  EXPECT_EQ(ReadRaw(G(u8"部署配置.ini")), G(u8"[接口]\r\n1=y\r\n2=z\r\n"));
  EXPECT_EQ(Read(u8"接口", u8"2"), "z");
}

}  // namespace
}  // namespace zevrin::testing
