// What the group pipeline asks of which endpoint: request members per model from [模型参数], the
// plain request after a model refuses an optional member, and the fallback entries.
#include <gtest/gtest.h>

#include "config/answer_settings.h"
#include "config/model_parameters.h"
#include "conversation/chat_exchange.h"
#include "conversation/history.h"
#include "formats/gbk_text.h"
#include "messaging/pipeline_fixture.h"
#include "web/web_request.h"

namespace zevrin {
namespace {

using testing::G;
using testing::Gbk;
using testing::kBot;
using testing::kGroup;
using testing::kMember;

// A second path on the same local server, so that requests to the own entry and to the fallback
// can be counted apart.
constexpr char kFallbackPath[] = "/fallback/v1/chat/completions";

void Deliver(const std::string& utf8_text) { testing::Deliver(kMember, 1, utf8_text.c_str()); }

// Takes UTF-8 and stores GBK; the key is written as it is.
void SetDialogue(const char* key, const std::string& utf8_value) {
  WriteSetting(kDeploymentFile, kDialogueSection, key, G(utf8_value));
}

class EndpointChoiceTest : public testing::PipelineFixture {
 protected:
  void SetUp() override {
    PipelineFixture::SetUp();
    // Which targets refused an optional member is remembered beyond a single question. Without
    // this reset, a refusal in one test would make the next one start with plain requests, and its
    // checks for the default members would fail.
    ForgetPlainRequestTargetsForTest();
    const std::string bot = QqText(kBot);
    WriteSetting(kAccountConfigFile, bot, kKeyGroupSwitch, kSwitchOn);
    WriteSetting(kGroupConfigFile, bot, GroupRuleKey(QqText(kGroup), kSuffixReplyAll), kSwitchOn);
  }
  std::vector<peers::PeerRequest> ChatRequests(const char* path = peers::kChatPath) const {
    return peer_.RequestsTo(path);
  }
  // Converted to UTF-8 so that tests can search it with u8 literals.
  std::string History() const { return GbkToUtf8(ReadHistory(HistoryPath(QqText(kGroup), QqText(kMember)))); }
};

// A null removes a default member from the request, and any other value is added after the
// remaining defaults in the order written. Here three nulls leave only response_format of the
// defaults, followed by enable_thinking and top_p.
TEST_F(EndpointChoiceTest, ModelParametersLeaveOutNullsAndAddTheRest) {
  SetDialogue(kKeyStream, u8"关");  // the heads below as a whole request has them; a stream adds two members
  WriteSetting(kDeploymentFile, kModelParametersSection, "local-model",
               R"({"temperature":null,"frequency_penalty":null,"presence_penalty":null,"enable_thinking":false,"top_p":0.8})");
  // Parameters of a model that is not asked; the exact head compared below leaves no place for its
  // 0.7.
  WriteSetting(kDeploymentFile, kModelParametersSection, "other-model", R"({"temperature":0.7})");
  Deliver(u8"你好");
  EXPECT_EQ(Sent(), std::vector<Gbk>{Gbk{G(u8"[@222] 答你好")}});
  ASSERT_EQ(ChatRequests().size(), 1u);
  const std::string body = ChatRequests()[0].body;
  // rfind from position 0 is a prefix test, so the order of the members counts as well as their
  // values.
  EXPECT_EQ(body.rfind(R"({"model":"local-model","response_format":{"type":"text"},"enable_thinking":false,"top_p":0.8,)"
                       R"("messages":[{"role":"system","content":")",
                       0),
            0u)
      << body;
  const std::string tail = u8R"(},{"role":"user","content":"你好"}]})";
  // Guards the subtraction below: with a shorter body it would wrap around and substr would throw.
  ASSERT_GT(body.size(), tail.size());
  EXPECT_EQ(body.substr(body.size() - tail.size()), tail);

  // A value that is no object, or that would set the messages, is left out whole.
  peer_.ClearRequests();
  // An array, an object that sets messages, and a text that breaks off. After each, the defaults
  // 0, 1 and 1 must be back in the request.
  for (const char* bad : {R"(["temperature"])", R"({"messages":[]})", R"({"temperature":)"}) {
    SCOPED_TRACE(bad);
    WriteSetting(kDeploymentFile, kModelParametersSection, "local-model", bad);
    Deliver(u8"再问");
    const std::string body = ChatRequests().back().body;
    EXPECT_EQ(body.rfind(R"({"model":"local-model","temperature":0,"frequency_penalty":1,"presence_penalty":1,)", 0), 0u)
        << body;
  }
}

TEST_F(EndpointChoiceTest, RefusedTemperatureIsAskedOnceMorePlainAndRemembered) {
  // The queued refusal serves one request only; the next one gets the peer's usual answer. Both
  // happen within a single question, so the member sees just the answer.
  peer_.QueueChatReply(peers::PeerReply::Json(
      R"({"error":{"message":"Unsupported value: 'temperature' does not support 0 with this model. Only the default (1) value is supported.","type":"invalid_request_error","param":"temperature","code":"unsupported_value"}})",
      400));
  Deliver(u8"一");
  EXPECT_EQ(Sent(), std::vector<Gbk>{Gbk{G(u8"[@222] 答一")}});
  auto requests = ChatRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].body.find("\"temperature\":0"), std::string::npos);
  // The refusal names only temperature, yet the second request leaves out all four optional
  // members, so it cannot be refused again for another of them.
  for (const char* member : {"temperature", "frequency_penalty", "presence_penalty", "response_format"})
    EXPECT_EQ(requests[1].body.find(member), std::string::npos) << requests[1].body;
  const auto logs = Sent("输出日志");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(gbk::Find(logs[0].bytes, G(u8"不接受 temperature")), std::string::npos) << GbkToUtf8(logs[0].bytes);

  // The next question goes plain at once, and the log says nothing more.
  Deliver(u8"二");
  requests = ChatRequests();
  // Three and not four: the second question did not try temperature first.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].body.find("temperature"), std::string::npos);
  EXPECT_EQ(Sent("输出日志").size(), 1u);
  EXPECT_EQ(Sent().back(), Gbk{G(u8"[@222] 答二")});
}

TEST_F(EndpointChoiceTest, FallbackAnswersWhenTheOwnEntryFails) {
  peer_.ServeChat(kFallbackPath, [](const peers::ChatCall& call) { return u8"备答" + call.LastUserMessage(); });
  // Nothing is expected to listen on port 1, so the own entry fails to connect. Entries are
  // separated by CR LF and numbered by position, which makes the second of each list 接口2, 密钥2 and
  // 对话模型2.
  FillEntryList(EntryListKind::kEndpoint, "http://127.0.0.1:1/v1/chat/completions\r\n" + peer_.Url(kFallbackPath));
  FillEntryList(EntryListKind::kKey, "sk-own-key\r\nsk-fallback-key");
  FillEntryList(EntryListKind::kModel, "local-model\r\nfallback-model");
  // One retry means two requests to the own entry, the count that the log line and the usage below
  // must show.
  SetDialogue(kKeyRetries, "1");
  SetDialogue(kKeyFallbackEndpoint, u8"接口2");
  SetDialogue(kKeyFallbackKey, u8"密钥2");
  SetDialogue(kKeyFallbackModel, u8"对话模型2");
  Deliver(u8"你好");
  EXPECT_EQ(Sent(), std::vector<Gbk>{Gbk{G(u8"[@222] 备答你好")}});
  const auto requests = ChatRequests(kFallbackPath);
  ASSERT_EQ(requests.size(), 1u);
  // The fallback must be asked with its own key and model; the key of the failed entry must not go
  // to another endpoint.
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer sk-fallback-key");
  EXPECT_EQ(peers::ParseChatCall(requests[0]).model, "fallback-model");
  EXPECT_EQ(Sent("输出日志"),
            std::vector<Gbk>{Gbk{G(u8"对话由备用接口 接口2 回答（群 5550001，成员 222）：请求 2 次，最后一次：无法连接")}});
  EXPECT_NE(History().find(u8"备答你好"), std::string::npos);

  // What the usage counts see: the own entry failed after two requests, the fallback answered.
  AnswerSettings s = ReadAnswerSettings();
  // Runs the exchange once more without the pipeline, because the messages sent do not show its
  // list of uses. The settings are read back from the files, so the retry and fallback set above
  // apply here too. Uses stand in the order the entries were asked.
  const ChatOutcome out = RunChatExchange("q", "1", "2", ResolveChatTarget(G(u8"接口1"), G(u8"密钥1"), G(u8"对话模型1")),
                                          "P", s, DeadlineIn(60000));
  ASSERT_EQ(out.uses.size(), 2u);
  EXPECT_EQ(Gbk{out.uses[0].entry_name}, Gbk{G(u8"接口1")});
  EXPECT_EQ(out.uses[0].requests, 2);
  EXPECT_TRUE(out.uses[0].failed);
  EXPECT_EQ(Gbk{out.uses[1].entry_name}, Gbk{G(u8"接口2")});
  EXPECT_EQ(out.uses[1].model, "fallback-model");
  EXPECT_EQ(out.uses[1].requests, 1);
  EXPECT_FALSE(out.uses[1].failed);
  EXPECT_TRUE(out.by_fallback);
}

// Blocked content ends the question without asking the fallback, while a refused key goes on to
// it.
TEST_F(EndpointChoiceTest, FallbackIsNotAskedWhereItCannotHelp) {
  peer_.ServeChat(kFallbackPath, [](const peers::ChatCall&) { return u8"不该答"; });
  FillEntryList(EntryListKind::kEndpoint, peer_.Url(peers::kChatPath) + "\r\n" + peer_.Url(kFallbackPath));
  // Only the endpoint is named, with no fallback key or model; the second half shows that this is
  // enough for the fallback to be asked.
  SetDialogue(kKeyFallbackEndpoint, u8"接口2");
  peer_.QueueChatReply(peers::PeerReply::Json(
      R"({"error":{"message":"The response was filtered due to the prompt triggering Azure OpenAI's content management policy.","code":"content_filter","status":400}})",
      400));
  Deliver(u8"敏感");
  EXPECT_EQ(Sent(), std::vector<Gbk>{Gbk{G(u8"[@222] 暂时无法回答，请稍后再试。（内容被拦截）")}});
  EXPECT_TRUE(ChatRequests(kFallbackPath).empty());

  // A fallback that fails too: the member gets the last reason, the log both causes.
  testing::FakeHost::Get().Reset();
  // Takes the place of the answering handler set on this path above.
  peer_.On("POST", kFallbackPath, peers::PeerReply::Json(R"({"error":{"message":"Insufficient Balance"}})", 402));
  peer_.QueueChatReply(peers::PeerReply::Json(R"({"error":{"message":"invalid key"}})", 401));
  Deliver(u8"再问");
  // 余额不足 comes from the fallback's 402; the own entry's 401 appears only in the log.
  EXPECT_EQ(Sent(), std::vector<Gbk>{Gbk{G(u8"[@222] 暂时无法回答，请稍后再试。（余额不足）")}});
  EXPECT_EQ(Sent("输出日志"),
            std::vector<Gbk>{Gbk{G(u8"对话无回答（群 5550001，成员 222）：余额不足；请求 1 次，最后一次：HTTP 401：invalid "
                                   u8"key；备用 接口2：请求 1 次，最后一次：HTTP 402：Insufficient Balance")}});
}

// An empty result means accepted, anything else is the objection. Empty input passes as having no
// parameters, while the word null is valid JSON but no object and is refused.
TEST(ModelParametersCheck, RefusesWhatIsNoObjectOrSetsTheConversation) {
  EXPECT_EQ(CheckModelParameters(""), "");
  EXPECT_EQ(CheckModelParameters(R"({"enable_thinking":false})"), "");
  for (const char* bad : {"[]", "3", "{", R"({"model":"x"})", R"({"a":1,"messages":null})", "null"})
    EXPECT_NE(CheckModelParameters(bad), "") << bad;
  // The repeated seed keeps its first place and takes its last value, so four written members give
  // three, with 8 in second place. The brace inside the string must not end the object early.
  const auto members = ParseModelParameters(R"( { "temperature" : null, "seed":7 ,"stop":["\n", "}"],"seed":8})");
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].name, "temperature");
  // Empty text stands for null, the sign to leave the member out of the request.
  EXPECT_EQ(members[0].json, "");
  EXPECT_EQ(members[1].json, "8");
  EXPECT_EQ(members[2].json, R"(["\n", "}"])");  // as written, not as the document would give it back
}

}  // namespace
}  // namespace zevrin
