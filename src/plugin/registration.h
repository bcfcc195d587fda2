// The registration record that 初始化 returns: a JSON text in GBK without blanks, built member by
// member in the host's order.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zevrin {

// The name without the characters the host cannot take in a plug-in name.
std::string CleanAppName(std::string_view name);
// The record's own escaping of string values (backslash first, then quote, CR, LF).
std::string EscapeRecordText(std::string_view text);

class RegistrationBuilder {
 public:
  void SetName(std::string_view name);  // keeps CleanAppName(name)
  const std::string& Name() const { return name_; }

  void SetAuthor(std::string_view text) { author_ = EscapeRecordText(text); }
  void SetVersion(std::string_view text) { version_ = EscapeRecordText(text); }
  void SetDescription(std::string_view text) { description_ = EscapeRecordText(text); }

  void SetTicketAddress(std::intptr_t a) { ticket_ = a; }
  void SetVefCodeAddress(std::intptr_t a) { vefcode_ = a; }
  void SetStartAddress(std::intptr_t a) { start_ = a; }
  void SetEndAddress(std::intptr_t a) { end_ = a; }
  void SetUnloadAddress(std::intptr_t a) { unload_ = a; }
  void SetSettingsAddress(std::intptr_t a) { settings_ = a; }
  void SetFriendMessageAddress(std::intptr_t a) { friend_message_ = a; }
  void SetGroupMessageAddress(std::intptr_t a) { group_message_ = a; }
  void SetChannelAddress(std::intptr_t a) { channel_ = a; }
  void SetEventAddress(std::intptr_t a) { event_ = a; }
  void SetPrivateDealAddress(std::intptr_t a) { private_deal_ = a; }

  // Requests operations by their 1-based position in the host's name table. Positions outside the
  // table and empty (or all-blank) descriptions add nothing.
  void RequestOperation(int position, std::string_view description);
  void RequestOperations(std::initializer_list<int> positions, std::string_view description);

  std::string Write() const;

 private:
  std::string name_;
  std::string author_, version_, description_;
  std::intptr_t ticket_ = 0, vefcode_ = 0, start_ = 0, end_ = 0, unload_ = 0, settings_ = 0,
                friend_message_ = 0, group_message_ = 0, channel_ = 0, event_ = 0, private_deal_ = 0;
  std::string requested_;
};

}  // namespace zevrin
