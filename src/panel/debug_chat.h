// The debug chat window: questions to the chat endpoint with entries and a persona picked in the
// window itself, through the same exchange as group replies, under the conversation "0"/"0".
#pragma once

#include <string>
#include <string_view>

#include "config/answer_settings.h"
#include "conversation/chat_exchange.h"
#include "panel/debug_chat_view.h"

namespace zevrin {

inline constexpr char kDebugWindowCaption[] = "GPT-调试窗口";
inline constexpr char kDebugConversation[] = "0";  // both identifiers: history file 0_0.txt

// The transcript's blocks.
std::string QuestionBlock(std::string_view question, bool transcript_empty);
std::string AnswerBlock(std::string_view answer);
// What the transcript shows for an outcome: the answer as members see it, or the failure text they
// would get (the endpoint's own text only goes to the log).
std::string DebugAnswerText(const AnswerSettings& settings, const ChatOutcome& outcome);

class DebugChatPresenter {
 public:
  explicit DebugChatPresenter(DebugChatView& view);

  // Fills the three lists with the entry names in number order and selects the first of each.
  void Open();
  // After the lists changed (接口管理): the names again, keeping each selection that still exists.
  void RefillLists();
  void EnterPressed();

 private:
  DebugChatView& view_;
};

}  // namespace zevrin
