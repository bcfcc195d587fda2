// 内容过滤: the editor of the word list (敏感词.txt) and the [过滤] settings, with a test phrase that
// shows what the filter being edited would do to a question and to an answer, without asking a model.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "filter/word_filter.h"

namespace zevrin {

inline constexpr char kContentFilterTitle[] = "内容过滤";

// The drop-downs' choices, in their order (the words [过滤] stores).
const std::vector<std::string>& AnswerModeChoices();  // 替换, 拦截, 关
const std::vector<std::string>& LinkModeChoices();    // 保留, 去除

class ContentFilterView {
 public:
  virtual ~ContentFilterView() = default;
  // Setters call nothing back.
  virtual void SetListText(const std::string& text) = 0;  // one entry a line, CR LF
  virtual std::string ListText() const = 0;
  virtual void SetCountText(const std::string& text) = 0;
  virtual void SetQuestionFilter(bool on) = 0;
  virtual bool QuestionFilter() const = 0;
  virtual void SetAnswerMode(int choice) = 0;  // index into AnswerModeChoices()
  virtual int AnswerMode() const = 0;
  virtual void SetLinkMode(int choice) = 0;    // index into LinkModeChoices()
  virtual int LinkMode() const = 0;
  virtual void SetBlockHint(const std::string& text) = 0;
  virtual std::string BlockHint() const = 0;
  virtual std::string TestPhrase() const = 0;
  // What the question filter and the answer filter make of the phrase.
  virtual void SetTestResults(const std::string& question, const std::string& answer) = 0;
  virtual void SetStatus(const std::string& text) = 0;
  virtual void ShowMessage(std::string_view text, std::string_view title) = 0;
  // Yes/No question with No as the default answer; true for Yes.
  virtual bool Confirm(std::string_view text, std::string_view title) = 0;
  virtual void Close() = 0;
};

class ContentFilterPresenter {
 public:
  explicit ContentFilterPresenter(ContentFilterView& view);

  // Shows the list file and [过滤] as they are now.
  void Open();
  // The user changed the list: the count follows.
  void ListEdited();
  void SettingsEdited();
  // 测试: the phrase through the list and settings being edited.
  void Test();
  // 保存: the list file and [过滤], each in one atomic write; a refused write says so and keeps the window.
  void Save();
  // 关闭, Esc or the window's close: asks first when something differs from what is saved.
  void CloseRequested();

  bool Unsaved() const;

 private:
  // Whether `list_text` (the list as the window shows it) or the shown settings differ from what is saved.
  bool Differs(const std::string& list_text) const;
  // The settings as the window shows them.
  filter::FilterSettings ShownSettings() const;
  // The list the window's text makes, built again only when the text changed.
  const filter::WordList& ShownList(std::size_t* skipped);

  ContentFilterView& view_;
  std::string saved_list_;
  bool unreadable_ = false;  // 敏感词.txt was there but could not be read: a save replaces it
  filter::FilterSettings saved_settings_;
  std::string built_text_;
  std::shared_ptr<const filter::WordList> built_;
  std::size_t built_skipped_ = 0;
};

}  // namespace zevrin
