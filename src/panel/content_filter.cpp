// 内容过滤's presenter: the list and settings as a working copy, a dry run of both filters, one save.
#include "panel/content_filter.h"

#include "config/deployment.h"
#include "config/paths.h"
#include "config/settings.h"
#include "panel/save_failure.h"

namespace zevrin {
namespace {

constexpr char kTitle[] = "提示";
constexpr char kMsgBadHint[] = "拦截提示不能包含换行或控制字符";
constexpr char kStatusSaved[] = "已保存，下一条消息起使用新的列表和设置";
constexpr char kStatusUnsaved[] = "有未保存的修改";
constexpr char kStatusUnreadable[] = "敏感词.txt 现在读不出来（也许被别的程序占用），上面不是它的内容";
constexpr char kMsgOverwrite[] = "敏感词.txt 打开时读不出来，保存会用这里的列表替换它。确定保存吗？";
constexpr char kMsgSavedListOnly[] = "\r\n\r\n敏感词.txt 已经保存；[过滤] 的设置没有保存，界面上的内容保持不变。";
constexpr char kMsgNothingSaved[] = "\r\n\r\n这次修改没有保存，界面上的内容保持不变。";

int AnswerChoice(filter::AnswerMode mode) {
  switch (mode) {
    case filter::AnswerMode::kReplace: return 0;
    case filter::AnswerMode::kBlock: return 1;
    case filter::AnswerMode::kOff: return 2;
  }
  return 0;
}

filter::AnswerMode AnswerModeOf(int choice) {
  return choice == 1 ? filter::AnswerMode::kBlock : choice == 2 ? filter::AnswerMode::kOff : filter::AnswerMode::kReplace;
}

bool SameSettings(const filter::FilterSettings& a, const filter::FilterSettings& b) {
  return a.filter_questions == b.filter_questions && a.answers == b.answers && a.remove_links == b.remove_links &&
         a.block_hint == b.block_hint;
}

// Line `line` (1-based) of the list text, without its line break; lines end as the list reads them
// (CR LF, CR or LF).
std::string ListLine(std::string_view text, int line) {
  std::size_t at = 0;
  for (int n = 1; at <= text.size(); ++n) {
    std::size_t eol = text.find_first_of("\r\n", at);
    if (eol == std::string_view::npos) eol = text.size();
    if (n == line) return std::string(text.substr(at, eol - at));
    if (eol == text.size()) break;
    at = eol + (text[eol] == '\r' && eol + 1 < text.size() && text[eol + 1] == '\n' ? 2 : 1);
  }
  return {};
}

std::string Quoted(std::string_view text) { return "“" + std::string(text) + "”"; }

std::string HintWords(const std::string& hint) { return hint.empty() ? "什么也不回复" : "回复" + Quoted(hint); }

std::string CountText(std::size_t entries, std::size_t skipped) {
  std::string text = "共 " + std::to_string(entries) + " 条";
  if (skipped > 0)
    text += "，另有 " + std::to_string(skipped) + " 行不会生效（超过 " + std::to_string(filter::kLongestEntryChars) +
            " 个字、超过 " + std::to_string(filter::kMostEntries) + " 条，或只有标点）";
  return text;
}

}  // namespace

const std::vector<std::string>& AnswerModeChoices() {
  static const std::vector<std::string> choices = {filter::kAnswerReplace, filter::kAnswerBlock, kSwitchOff};
  return choices;
}

const std::vector<std::string>& LinkModeChoices() {
  static const std::vector<std::string> choices = {filter::kLinksKeep, filter::kLinksRemove};
  return choices;
}

ContentFilterPresenter::ContentFilterPresenter(ContentFilterView& view) : view_(view) {}

void ContentFilterPresenter::Open() {
  saved_list_ = filter::ReadWordListText(&unreadable_);
  saved_settings_ = filter::ReadFilterSettings();
  view_.SetListText(saved_list_);
  view_.SetQuestionFilter(saved_settings_.filter_questions);
  view_.SetAnswerMode(AnswerChoice(saved_settings_.answers));
  view_.SetLinkMode(saved_settings_.remove_links ? 1 : 0);
  view_.SetBlockHint(saved_settings_.block_hint);
  view_.SetTestResults("", "");
  ListEdited();
  if (unreadable_) view_.SetStatus(kStatusUnreadable);
}

void ContentFilterPresenter::ListEdited() {
  std::size_t skipped = 0;
  const std::size_t entries = ShownList(&skipped).size();
  view_.SetCountText(CountText(entries, skipped));
  // ShownList has just read the whole list: no second read on every key.
  view_.SetStatus(Differs(built_text_) ? kStatusUnsaved : "");
}

void ContentFilterPresenter::SettingsEdited() { view_.SetStatus(Unsaved() ? kStatusUnsaved : ""); }

filter::FilterSettings ContentFilterPresenter::ShownSettings() const {
  filter::FilterSettings s;
  s.filter_questions = view_.QuestionFilter();
  s.answers = AnswerModeOf(view_.AnswerMode());
  s.remove_links = view_.LinkMode() == 1;
  s.block_hint = view_.BlockHint();
  return s;
}

const filter::WordList& ContentFilterPresenter::ShownList(std::size_t* skipped) {
  std::string text = view_.ListText();
  if (!built_ || text != built_text_) {
    built_skipped_ = 0;
    built_ = filter::BuildWordList(text, &built_skipped_);
    built_text_ = std::move(text);
  }
  *skipped = built_skipped_;
  return *built_;
}

void ContentFilterPresenter::Test() {
  const std::string phrase = view_.TestPhrase();
  const filter::FilterSettings settings = ShownSettings();
  std::size_t skipped = 0;
  const filter::WordList& list = ShownList(&skipped);
  if (phrase.empty()) {
    view_.SetTestResults("请先输入要测试的话", "");
    return;
  }

  std::string question;
  filter::WordMatch match;
  if (!list.FindFirst(phrase, &match)) {
    question = "不拦截：照常请求模型";
  } else {
    const std::string where = "第 " + std::to_string(match.line) + " 行" + Quoted(ListLine(built_text_, match.line)) +
                              "，命中" + Quoted(phrase.substr(match.begin, match.end - match.begin));
    question = settings.filter_questions ? "拦截（" + where + "）：不请求模型，" + HintWords(settings.block_hint)
                                         : "提问过滤已关：照常请求模型（" + where + "）";
  }

  std::string answer;
  const filter::AnswerVerdict verdict = filter::FilterAnswer(phrase, settings, list);
  if (verdict.blocked) {
    answer = "拦截：整个回答不发送也不记入历史，" + HintWords(settings.block_hint);
  } else if (verdict.text == phrase) {
    answer = "原样发送";
  } else {
    answer = "发送：" + verdict.text;
  }
  view_.SetTestResults(question, answer);
}

void ContentFilterPresenter::Save() {
  const filter::FilterSettings settings = ShownSettings();
  if (HasControlCharacter(settings.block_hint)) {
    view_.ShowMessage(kMsgBadHint, kTitle);
    return;
  }
  if (unreadable_ && !view_.Confirm(kMsgOverwrite, kTitle)) return;
  const std::string list = view_.ListText();
  std::string error;
  if (!filter::SaveFilter(list, settings, &error)) {
    // The list goes first: a refused [过滤] comes after a saved list.
    const bool list_saved = error.find(SettingPath(kDeploymentFile)) != std::string::npos;
    if (list_saved) {
      saved_list_ = list;
      unreadable_ = false;
    }
    view_.ShowMessage(error + (list_saved ? kMsgSavedListOnly : kMsgNothingSaved), kSaveFailedTitle);
    return;
  }
  unreadable_ = false;
  saved_list_ = list;
  saved_settings_ = settings;
  std::size_t skipped = 0;
  const std::size_t entries = ShownList(&skipped).size();
  view_.SetCountText(CountText(entries, skipped));
  view_.SetStatus(kStatusSaved);
}

bool ContentFilterPresenter::Unsaved() const { return Differs(view_.ListText()); }

bool ContentFilterPresenter::Differs(const std::string& list_text) const {
  return list_text != saved_list_ || !SameSettings(ShownSettings(), saved_settings_);
}

void ContentFilterPresenter::CloseRequested() {
  if (Unsaved() && !view_.Confirm(kDiscardChangesText, kTitle)) return;
  view_.Close();
}

}  // namespace zevrin
