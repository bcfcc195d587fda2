// INI files by the private-profile rules. Paths, sections, keys and values are GBK.
// Win32: the private-profile functions; POSIX: our own reader and writer of the same rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zevrin {

inline constexpr std::size_t kIniValueLimit = 10239;     // bytes of a value read back
inline constexpr std::size_t kIniSectionListLimit = 204800;  // buffer of the section list

std::string ReadValue(std::string_view path, std::string_view section, std::string_view key,
                      std::string_view default_value);
bool WriteValue(std::string_view path, std::string_view section, std::string_view key,
                std::string_view value);
bool DeleteKey(std::string_view path, std::string_view section, std::string_view key);
bool DeleteSection(std::string_view path, std::string_view section);
std::vector<std::string> SectionNames(std::string_view path);

}  // namespace zevrin
