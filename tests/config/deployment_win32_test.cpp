// Windows: a plaintext key in the deployment file is protected for the user at start and read back
// in the clear; a damaged protected key gives no key.
#include "config/deployment.h"

#include "config/ini_store.h"
#include "config_test_dir.h"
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

}  // namespace
}  // namespace zevrin::testing
