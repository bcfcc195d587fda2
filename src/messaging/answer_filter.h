// The word filter as one question and its answer meet it in a pipeline: [过滤] and the list taken once
// when the question comes, the question checked, the answer checked whole or piece by piece, and what
// the history may keep.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "filter/word_filter.h"

namespace zevrin {

class AnswerFilter {
 public:
  AnswerFilter();  // the settings and the list in force now
  AnswerFilter(filter::FilterSettings settings, std::shared_ptr<const filter::WordList> list);

  // A question that holds an entry (with 提问过滤 on) is not asked: it is counted as refused, the log
  // gets group, member and the entry's line (never the question), and *notice the text to send
  // after the member's mention (empty: nothing). False: ask it.
  bool StopsQuestion(std::string_view question, std::string_view account, std::string_view group,
                     std::string_view sender, std::string* notice) const;

  // The whole answer as it goes out: masked, links held back, or blocked (text: the hint).
  filter::AnswerVerdict Whole(std::string_view answer) const;

  // One piece of an answer that goes out piece by piece, in order. Under 拦截 the first piece that
  // matches is blocked (text: the hint, empty when 拦截提示 is) and stops the answer: every later
  // piece comes back blocked with no text, and the history keeps nothing.
  filter::AnswerVerdict Piece(std::string_view piece);
  bool stopped() const { return stopped_; }

  // For ExchangeExtras::before_storing: the answer as the history keeps it, or false when it was
  // blocked (whole or in a piece). The filter must outlive the exchange.
  std::function<bool(std::string*)> StoreStep();

  const filter::FilterSettings& settings() const { return settings_; }

 private:
  filter::FilterSettings settings_;
  std::shared_ptr<const filter::WordList> list_;
  bool stopped_ = false;
};

}  // namespace zevrin
