// What each INI variant supplies below the portable rules of ini_store.cpp (name preparation, the
// read-back caps). Names arrive already prepared; values come back whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zevrin::ini_port {

// The stored value, or the default when the key is missing; quotes handled as the platform does.
// The default too when the file is there but could not be read, with *unreadable set: that value
// holds for this read only.
std::string Read(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& default_value, bool* unreadable);
bool Write(const std::string& path, const std::string& section, const std::string& key,
           const std::string& value);
bool RemoveKey(const std::string& path, const std::string& section, const std::string& key);
bool RemoveSection(const std::string& path, const std::string& section);
// Every named section in file order, uncapped; *unreadable as for Read.
std::vector<std::string> Sections(const std::string& path, bool* unreadable);
// The file changed since its values were last kept: the platform drops any copy of its own, so the
// next read is of the file as it is now.
void ForgetFile(const std::string& path);

}  // namespace zevrin::ini_port
