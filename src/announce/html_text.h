// Plain text of an HTML fragment as the note shows it: tags dropped, character references decoded,
// CR LF for each br and between block elements.
#pragma once

#include <string>
#include <string_view>

namespace zevrin {

// GBK in, GBK out. Script and style contents are dropped; characters outside GBK become "?".
std::string HtmlToText(std::string_view html);

}  // namespace zevrin
