// Between FileFaults (file_faults.cpp) and the platform's wrappers of the file calls.
#pragma once

#include <cstdint>
#include <string>

namespace zevrin::testing::file_faults_port {

// The platform's side: puts the wrappers into the call table, and the default calls back.
void Install();
void Uninstall();
void ChangeTimeFollowsWriteTime();

// What the wrappers ask, with GBK paths.
bool ReadFails(const std::string& gbk_path);  // counts the failure when true
void BeforeRename(const std::string& gbk_from);
bool InodeHandedBack(const std::string& gbk_path, std::uint64_t* inode);

}  // namespace zevrin::testing::file_faults_port
