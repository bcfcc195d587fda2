// Markdown as plain text for a QQ group, where nothing renders it: headings, emphasis markers,
// fences, inline code marks and link syntax go, their text stays.
#pragma once

#include <string>
#include <string_view>

namespace zevrin {

// "# 标题" -> "标题", "**粗**" -> "粗", a fenced block -> its lines, "`x`" -> "x",
// "[文字](http://u)" -> "文字 (http://u)", "\*" -> "*". Code keeps its text untouched; GBK
// double-byte characters are never taken for markers.
std::string MarkdownToPlainText(std::string_view gbk);

// The plain text for a message to a group: a text that was nothing but markup stays as it came,
// rather than going as nothing.
std::string MarkdownToPlainTextOrSame(std::string_view gbk);

}  // namespace zevrin
