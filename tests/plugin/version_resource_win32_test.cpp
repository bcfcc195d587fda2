// The built DLL's version resource, read back as Windows' file properties read it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "system/build_info.h"

namespace zevrin {
namespace {

// Reads the version resource from the DLL file on disk without loading the DLL. The fixture's
// SetUp copies the resource into a buffer, and both the text lookups and the numeric test query
// that buffer, so nothing works before SetUp has succeeded. The expected version comes from the
// same constant the program is built with, widened here character by character, which is right for
// ASCII only.
std::wstring Widen(const char* ascii) { return std::wstring(ascii, ascii + std::char_traits<char>::length(ascii)); }

class VersionResource : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* build = std::getenv("ZEVRIN_BUILD_DIR");
    // An unset or empty variable means the current directory.
    path_ = (build && *build ? Widen(build) : std::wstring(L".")) + L"/ZevrinGPT.dll";
    DWORD ignored = 0;
    // The size is 0 for a file that cannot be opened as well as for one without the resource. The
    // fatal assertion keeps the test body from running on an empty buffer.
    const DWORD size = GetFileVersionInfoSizeW(path_.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version resource";
    data_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(path_.c_str(), 0, size, data_.data()));
  }

  // A value of the string table that the translation list names first.
  std::wstring Text(const wchar_t* name) {
    struct Translation {
      WORD language, code_page;
    }* t = nullptr;
    UINT len = 0;
    if (!VerQueryValueW(data_.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&t), &len) ||
        len < sizeof *t)
      return L"<no translation>";
    wchar_t sub[96];
    // The sub-block name holds language and code page as four hex digits each: 0x0804 and 0x04b0
    // give "\StringFileInfo\080404b0\ProductName".
    swprintf(sub, 96, L"\\StringFileInfo\\%04x%04x\\%ls", t->language, t->code_page, name);
    wchar_t* value = nullptr;
    // A missing value comes back as a marker text, so the caller's comparison fails and shows what
    // was wrong.
    if (!VerQueryValueW(data_.data(), sub, reinterpret_cast<void**>(&value), &len) || !value) return L"<missing>";
    return std::wstring(value);
  }

  std::wstring path_;
  // VerQueryValueW returns pointers into this buffer, so it must not change while one is in use.
  std::vector<char> data_;
};

TEST_F(VersionResource, NamesTheProductInChineseWithTheBuildVersion) {
  EXPECT_EQ(Text(L"ProductName"), L"ZevrinGPT");
  EXPECT_EQ(Text(L"FileDescription"), L"ZevrinGPT 小栗子框架 GPT 聊天机器人插件");
  EXPECT_EQ(Text(L"FileVersion"), Widen(kPluginVersion));
  EXPECT_EQ(Text(L"ProductVersion"), Widen(kPluginVersion));
  EXPECT_EQ(Text(L"OriginalFilename"), L"ZevrinGPT.dll");
  EXPECT_EQ(Text(L"LegalCopyright").rfind(L"Copyright", 0), 0u) << "no copyright line";
}

TEST_F(VersionResource, NumericVersionMatchesTheText) {
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(data_.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
  ASSERT_GE(len, sizeof *fixed);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
  // Each DWORD packs two parts: 1.2.0 is stored as 0x00010002 and 0x00000000. The text has three
  // parts, so the fourth is checked to be 0 separately.
  const std::wstring dotted = std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." +
                              std::to_wstring(LOWORD(fixed->dwFileVersionMS)) + L"." +
                              std::to_wstring(HIWORD(fixed->dwFileVersionLS));
  EXPECT_EQ(dotted, Widen(kPluginVersion));
  EXPECT_EQ(LOWORD(fixed->dwFileVersionLS), 0);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
}

}  // namespace
}  // namespace zevrin
