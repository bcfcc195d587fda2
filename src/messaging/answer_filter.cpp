// The word filter's steps in the pipelines.
#include "messaging/answer_filter.h"

#include <utility>

#include "hostapi/host_api.h"
#include "usage/ledger.h"

namespace zevrin {

AnswerFilter::AnswerFilter() : AnswerFilter(filter::ReadFilterSettings(), filter::CurrentWordList()) {}

AnswerFilter::AnswerFilter(filter::FilterSettings settings, std::shared_ptr<const filter::WordList> list)
    : settings_(std::move(settings)), list_(std::move(list)) {}

bool AnswerFilter::StopsQuestion(std::string_view question, std::string_view account, std::string_view group,
                                 std::string_view sender, std::string* notice) const {
  filter::WordMatch match;
  if (!settings_.filter_questions || !list_->FindFirst(question, &match)) return false;
  usage::CountRefused(account, group, usage::Refusal::kFiltered);
  Host().输出日志("提问含敏感词，未发出请求（群 " + std::string(group) + "，成员 " + std::string(sender) +
                  "，敏感词.txt 第 " + std::to_string(match.line) + " 行）");
  *notice = settings_.block_hint;
  return true;
}

filter::AnswerVerdict AnswerFilter::Whole(std::string_view answer) const {
  return filter::FilterAnswer(answer, settings_, *list_);
}

filter::AnswerVerdict AnswerFilter::Piece(std::string_view piece) {
  if (stopped_) return filter::AnswerVerdict{true, ""};
  filter::AnswerVerdict v = Whole(piece);
  stopped_ = v.blocked;
  return v;
}

std::function<bool(std::string*)> AnswerFilter::StoreStep() {
  return [this](std::string* answer) {
    if (stopped_) return false;
    filter::AnswerVerdict v = Whole(*answer);
    if (v.blocked) return false;
    *answer = std::move(v.text);
    return true;
  };
}

}  // namespace zevrin
