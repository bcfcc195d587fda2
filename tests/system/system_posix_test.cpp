// POSIX-only behaviour of the system port: what a replace keeps of the file it replaces.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/gbk_print.h"
#include "system/system.h"

namespace zevrin {
namespace {

using testing::G;

TEST(SystemPortPosix, AtomicReplaceKeepsThePermissionsOfTheFileItReplaces) {
  std::string dir = G(u8"测试_系统端口/权限/");
  ASSERT_TRUE(sys::MakeDirectory(dir));
  std::string path = dir + G(u8"部署配置.ini");
  std::string native = GbkToUtf8(path);
  sys::RemoveFile(path);

  ASSERT_TRUE(sys::WriteFileAtomic(path, "new"));
  struct stat st {};
  ASSERT_EQ(::chmod(native.c_str(), 0600), 0);
  ASSERT_TRUE(sys::WriteFileAtomic(path, "[密钥]\r\n1=secret"));
  ASSERT_EQ(::stat(native.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // a private file stays private
  sys::RemoveFile(path);
}

}  // namespace
}  // namespace zevrin
