// Windows: a plaintext key in the deployment file is protected for the user at start and read back
// in the clear; a damaged protected key gives no key; a rewrite that cannot read the file first
// leaves it alone and says so.
#include "config/deployment.h"

#include <chrono>
#include <filesystem>

#include "config/ini_store.h"
#include "config_test_dir.h"
#include "messaging/fake_host.h"
#include "support/file_faults.h"
#include "support/gbk_print.h"

namespace zevrin::testing {
namespace {

class DeploymentWin32Test : public ConfigDirTest {};

TEST_F(DeploymentWin32Test, PlaintextKeysAreRewrittenProtectedAndStillRead) {
  const std::string key = "sk-" + std::string(48, 'Q');
  WriteRaw(G(u8"部署配置.ini"), G(u8"[密钥]\r\n1=") + key + "\r\n2=second\r\n");
  const std::string path = SettingPath(kDeploymentFile);

  DeploymentSettings first = ReadDeploymentSettings(path);
  EXPECT_EQ(first.keys, key + "\r\nsecond");
  std::string file = ReadRaw(G(u8"部署配置.ini"));
  EXPECT_EQ(file.find(key), std::string::npos) << file;
  EXPECT_EQ(file.find("second"), std::string::npos) << file;
  const std::string stored = ReadValue(path, kDeploySectionKeys, "1", "");
  ASSERT_EQ(stored.rfind(kProtectedKeyPrefix, 0), 0u) << stored;

  DeploymentSettings again = ReadDeploymentSettings(path);
  EXPECT_EQ(again.keys, key + "\r\nsecond");
  EXPECT_EQ(ReadValue(path, kDeploySectionKeys, "1", ""), stored);  // not protected twice

  WriteValue(path, kDeploySectionKeys, "1", std::string(kProtectedKeyPrefix) + "AAAA");
  WriteValue(path, kDeploySectionKeys, "2", std::string(kProtectedKeyPrefix) + "not base64!");
  EXPECT_EQ(ReadDeploymentSettings(path).keys, "\r\n");
}

// Notepad's encodings: the rewrite keeps the file's mark and encoding and touches only the key line.
TEST_F(DeploymentWin32Test, TheRewriteKeepsTheFileEncoding) {
  struct Case {
    const char* name;
    std::string mark;
    bool utf16;
  } cases[] = {{"UTF-8", "", false}, {"UTF-8 BOM", "\xEF\xBB\xBF", false}, {"UTF-16LE", "\xFF\xFE", true}};
  const std::string file = u8"[接口]\r\n1=http://一\r\n[密钥]\r\n1=sk-plain-key\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = file;
    if (c.utf16) {
      bytes.clear();
      for (char16_t u : Utf8ToUtf16(file)) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
      }
    }
    WriteRaw(G(u8"部署配置.ini"), c.mark + bytes);
    DeploymentSettings s = ReadDeploymentSettings(SettingPath(kDeploymentFile));
    EXPECT_EQ(Gbk{s.endpoints}, Gbk{G(u8"http://一")});
    EXPECT_EQ(s.keys, "sk-plain-key");
    std::string stored = ReadRaw(G(u8"部署配置.ini"));
    ASSERT_EQ(stored.compare(0, c.mark.size(), c.mark), 0);
    std::string text = c.utf16 ? Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(stored.data() + 2),
                                                            (stored.size() - 2) / 2))
                               : stored.substr(c.mark.size());
    EXPECT_EQ(text.rfind(u8"[接口]\r\n1=http://一\r\n[密钥]\r\n1=dpapi:", 0), 0u) << text;
    EXPECT_EQ(text.find("sk-plain-key"), std::string::npos);
    EXPECT_EQ(ReadDeploymentSettings(SettingPath(kDeploymentFile)).keys, "sk-plain-key");
  }
}

// The start's rewrite of a plaintext key reads the file again; when that read fails (another program
// holds the file) nothing is written, the key still works in the clear, and the log says so.
TEST_F(DeploymentWin32Test, TheStartsKeyRewriteAfterAFailedReadWritesNothingAndLogsIt) {
  const std::string bytes = "\xEF\xBB\xBF" + std::string(u8"[接口]\r\n1=http://一\r\n[密钥]\r\n1=sk-plain-key\r\n"
                                                          u8"[公告]\r\n链接=https://s/1\r\n");
  WriteRaw(G(u8"部署配置.ini"), bytes);
  const std::string path = SettingPath(kDeploymentFile);
  // Saved an hour ago (its change time too), so the first read is kept and the start reads the file
  // once more only to save.
  std::filesystem::last_write_time(std::filesystem::u8path(GbkToUtf8(path)),
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  {
    FileFaults faults;
    faults.ChangeTimeFollowsWriteTime();
    EXPECT_EQ(ReadDeploymentValueAt(path, G(u8"公告"), G(u8"链接"), ""), "https://s/1");
    FakeHost::Get().Install();
    FakeHost::Get().Reset();
    faults.FailReads(path, -1);
    EXPECT_EQ(ReadDeploymentSettings(path).keys, "sk-plain-key");
    EXPECT_EQ(faults.FailedReads(), 1);
  }
  EXPECT_EQ(ReadRaw(G(u8"部署配置.ini")), bytes);
  const std::vector<HostCall> calls = FakeHost::Get().Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].op, "输出日志");
  EXPECT_NE(calls[0].text.find(path), std::string::npos) << GbkToUtf8(calls[0].text);
}

}  // namespace
}  // namespace zevrin::testing
