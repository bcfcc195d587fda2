// What each INI variant supplies below the portable rules of ini_store.cpp (name preparation, the
// read-back caps). Names arrive already prepared; values come back whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zevrin::ini_port {

// The stored value, or the default when the key is missing; quotes handled as the platform does.
std::string Read(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& default_value);
bool Write(const std::string& path, const std::string& section, const std::string& key,
           const std::string& value);
bool RemoveKey(const std::string& path, const std::string& section, const std::string& key);
bool RemoveSection(const std::string& path, const std::string& section);
// Every named section in file order, uncapped.
std::vector<std::string> Sections(const std::string& path);
// The file changed since its values were last kept: the platform drops any copy of its own, so the
// next read is of the file as it is now.
void ForgetFile(const std::string& path);

}  // namespace zevrin::ini_port
