// An account's persona in 机器人配置.ini, and a group's own persona for that account in 群聊配置.ini
// (key <group>人设), stored the same way. An INI value is one line, so a persona with line breaks is
// stored in an escaped form that announces itself; every other persona is stored and read as it
// stands, so that files written before, and personas edited by hand (backslashes and all), read back
// byte for byte:
//   人设=你是小栗。                        one line: the text itself
//   人设=\多行\第一行\n第二行\\末尾       begins with "\多行\": \n is a line break, \\ a backslash
#pragma once

#include <string>
#include <string_view>

namespace zevrin {

inline constexpr char kPersonaLinesMarker[] = "\\多行\\";

// The stored form of a persona text (line breaks CR LF, CR or LF).
std::string EncodePersona(std::string_view text);
// The persona a stored value stands for; line breaks come back as CR LF.
std::string DecodePersona(std::string_view stored);

// The account's persona (the built-in one when the account has none) and its save.
std::string ReadPersona(std::string_view account);
bool WritePersona(std::string_view account, std::string_view text);

// The group's own persona for the account; empty when it has none (its requests use the account's).
// A value of nothing but blanks and line breaks counts as none.
std::string ReadGroupPersona(std::string_view account, std::string_view group);
// Saves it; a text of nothing but blanks and line breaks removes the key. False when the file could
// not be written (LastIniFailure says why).
bool WriteGroupPersona(std::string_view account, std::string_view group, std::string_view text);

}  // namespace zevrin
