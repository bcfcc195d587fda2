// The custom command names the group pipeline recognises: an immutable snapshot, replaced whole.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zevrin {

using CommandNameList = std::vector<std::string>;

// The current snapshot (never null); a reader keeps comparing against the names it took.
std::shared_ptr<const CommandNameList> CustomCommandNames();

void ReplaceCustomCommandNames(CommandNameList names);

// The section names of 自定义API.ini in file order replace the snapshot (no file: none).
void LoadCustomCommandNames();

// True when `text` equals one of the names exactly, byte for byte.
bool IsCustomCommand(std::string_view text);

}  // namespace zevrin
