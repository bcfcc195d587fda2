// The chat-completions exchange: body building, the POST, reading the reply and the history update.
#include "conversation/chat_exchange.h"

#include "config/entry_lists.h"
#include "conversation/history.h"
#include "formats/codec.h"
#include "formats/gbk_text.h"
#include "formats/json.h"
#include "web/web_request.h"

namespace zevrin {

std::string FillTemplate(std::string_view templ, std::initializer_list<std::string_view> args) {
  std::size_t size = templ.size();
  for (std::string_view a : args) size += a.size();
  std::string out;
  out.reserve(size);
  auto arg = args.begin();
  std::size_t pos = 0;
  for (;;) {
    std::size_t mark = templ.find("%s", pos);
    if (mark == std::string_view::npos || arg == args.end()) break;
    out.append(templ.substr(pos, mark - pos));
    out.append(*arg++);
    pos = mark + 2;
  }
  out.append(templ.substr(pos));
  return out;
}

std::string UserMessage(std::string_view question) {
  return FillTemplate(kUserMessageTemplate, {EscapeJsonString(gbk::TrimLeadingBlanks(question))});
}

std::string AssistantMessage(std::string_view answer) {
  return FillTemplate(kAssistantMessageTemplate, {EscapeJsonString(answer)});
}

std::string BuildChatBody(std::string_view model, std::string_view persona,
                          std::string_view history_with_question) {
  const std::string head = FillTemplate(kRequestHeadTemplate, {EscapeJsonString(model)});
  const std::string system = FillTemplate(kSystemMessageTemplate, {EscapeJsonString(persona)});
  return FillTemplate(kBodyFrame, {head, system, history_with_question});
}

std::string MaskKey(std::string_view text, std::string_view key) {
  if (key.empty() || gbk::Find(text, key) == std::string_view::npos) return std::string(text);
  // A key of four characters or fewer is masked whole: showing "the last four" would show it all.
  const std::size_t shown = key.size() > 4 ? 4 : 0;
  std::string masked(key.size() - shown, '*');
  masked.append(key.substr(key.size() - shown));
  return gbk::ReplaceAll(text, key, masked);
}

std::string ChatExchangeTo(std::string_view question, std::string_view group,
                           std::string_view sender, const ChatTarget& target,
                           std::string_view persona) {
  const std::string path = HistoryPath(group, sender);
  // Held across read, request and rewrite: a second question of the pair waits, so neither
  // exchange is lost from the history.
  HistoryLock lock(path);

  const std::string with_question = AppendHistoryObject(ReadHistory(path), UserMessage(question));
  WebRequestOptions options;
  options.method = 1;
  options.body = BuildChatBody(target.model, persona, with_question);
  options.headers = std::string(kRequestHeaders) + target.key;
  options.deadline_ms = DeadlineIn(180000);  // the question's total time limit
  const Bytes reply = WebRequest(target.url, options);
  if (reply.empty()) return {};

  JsonDocument doc;
  doc.Load(RecodeBytes(reply));
  std::string answer = doc.TextAt("choices[0].message.content");
  if (answer.empty()) {
    answer = MaskKey(doc.TextAt("error.message"), target.key);
    doc.Release();
    return answer;
  }
  doc.Release();
  answer = MaskKey(answer, target.key);
  // A failed write loses only this exchange from the history; the answer still goes out.
  WriteHistory(path, AppendHistoryObject(with_question, AssistantMessage(answer)));
  return answer;
}

std::string ChatExchange(std::string_view question, std::string_view group, std::string_view sender,
                         std::string_view endpoint_name, std::string_view key_name,
                         std::string_view model_name, std::string_view persona) {
  // One snapshot for all three: a replacement in between cannot pair a new endpoint with an old key.
  const auto lists = EntryListsSnapshot();
  const ChatTarget target{lists->Resolve(EntryListKind::kEndpoint, endpoint_name),
                          lists->Resolve(EntryListKind::kKey, key_name),
                          lists->Resolve(EntryListKind::kModel, model_name)};
  return ChatExchangeTo(question, group, sender, target, persona);
}

}  // namespace zevrin
