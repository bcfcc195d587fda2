// A write the system refuses: reported false with the system's reason, and nothing of it is read back.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/config_test_dir.h"
#include "config/ini_store.h"
#include "config/paths.h"
#include "config/settings.h"
#include "support/gbk_print.h"

namespace zevrin::testing {
namespace {

class RefusedWriteTest : public ConfigDirTest {};

TEST_F(RefusedWriteTest, AFolderInPlaceOfTheFileRefusesEveryWriteAndKeepsNoValue) {
  // 群聊配置.ini made unwritable the way a user meets it: a folder of that name.
  const std::string path = SettingPath(kGroupConfigFile);
  std::filesystem::create_directories(std::filesystem::u8path(GbkToUtf8(path)));
  EXPECT_FALSE(WriteSetting(kGroupConfigFile, "1", G(u8"2全部回复"), kSwitchOn));
  EXPECT_FALSE(LastIniFailure().empty());
  // Neither the system's own cache nor ours may hand back what was never stored.
  EXPECT_EQ(ReadSetting(kGroupConfigFile, "1", G(u8"2全部回复"), "<none>"), "<none>");
  EXPECT_TRUE(SectionNames(path).empty());

  // A later successful write of another file leaves the reason of the failure that was seen.
  const std::string reason = LastIniFailure();
  EXPECT_TRUE(WriteSetting(kAccountConfigFile, "1", G(u8"群聊开关"), kSwitchOn));
  EXPECT_EQ(Gbk{LastIniFailure()}, Gbk{reason});
}

}  // namespace
}  // namespace zevrin::testing
