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
// Why the last WriteValue, DeleteKey or DeleteSection of this thread that failed did so, in the
// system's words (GBK); what the panel shows beside the file it could not write.
std::string LastIniFailure();

// What was read from a file is kept and served again while the file's stamp (one metadata call) is
// unchanged; every write through these functions drops what was kept for its file. While an
// IniReadScope lives on a thread, each file is looked at once: the reads of one message see one state
// of each file and cost one metadata call per file.
class IniReadScope {
 public:
  IniReadScope();
  ~IniReadScope();
  IniReadScope(const IniReadScope&) = delete;
  IniReadScope& operator=(const IniReadScope&) = delete;
};

}  // namespace zevrin
