/*
 * Checks the pieces that prepare a chat turn: a provisional topic title, the classifier's prompt
 * and the reading of its answer, the continuation prompt, the choice of topic candidates and the
 * choice of model. The text functions are tested directly, mostly with tables of input and
 * expected output. Candidates and model choice depend on stored data, so their tests run on
 * BootedService, which builds a service over a temporary directory of its own for each test. The
 * cases of the model test build on one another and must keep their order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/chat/chat_actor.h"
#include "core/chat/topic_classifier.h"
#include "core/chat/turn_intake.h"
#include "core/memory/memory_store.h"
#include "core/model_methods/model_methods.h"
#include "core/service/build_service.h"
#include "core/testing/read_then_answer.h"
#include "core/turn_machinery/model_choice.h"
#include "runtime/runtime.h"
#include "testing/temp_dir.h"

namespace tavolen::core::chat {
namespace {

using jsonrpc::Value;
using tavolen::testing::TempDir;

TEST(ProvisionalTopicTitle, TakesTheTrimmedFirstLineUpToSixtyCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"  Plan the offsite\r\nmore text", "Plan the offsite"},
      {std::string(100, 'x'), std::string(60, 'x')},
      {std::string(70, 'x') + "\u00e9", std::string(60, 'x')},
      {std::string(59, 'x') + "\u00e9\u00e9", std::string(59, 'x') + "\u00e9"},
      {"\n\n  \n", "New conversation"},
      {"", "New conversation"},
      {"\nsecond line", "New conversation"},
  };
  for (const auto& [text, title] : cases) EXPECT_EQ(provisional_topic_title(text), title) << text;
}

std::vector<topics::Topic> three_topics() {
  std::vector<topics::Topic> topics(3);
  for (std::int64_t i = 0; i < 3; ++i) {
    // Ids 10 to 12 differ from the positions 0 to 2, so a mix-up of index and id shows in the
    // tests.
    topics[i].id = 10 + i;
    topics[i].title = "topic " + std::to_string(i);
  }
  return topics;
}

// The answer's number is a position, so choice 1 means the topic with id 11. The rows cover both
// sides of each limit: 0.6 against 0.59, index 2 against 3, and whole numbers, also as text,
// against 2.0, a negative and one too large for an integer.
TEST(ReadTopicChoice, AcceptsOnlyAConfidentIndexOfAListedTopic) {
  struct Case {
    std::string answer;
    std::optional<std::int64_t> id;  // the topic chosen, if any
  };
  const std::vector<Case> cases{
      {R"(Sure. {"choice": 1, "confidence": 0.82} hope that helps)", 11},
      {R"({"choice": "new", "confidence": 0.9})", std::nullopt},
      {R"({"choice": " 2 ", "confidence": 0.9})", 12},
      {R"({"choice": "+2", "confidence": 0.9})", 12},
      {R"({"choice": "-1", "confidence": 0.9})", std::nullopt},
      {R"({"choice": "+", "confidence": 0.9})", std::nullopt},
      {R"({"choice": 0, "confidence": 0.6})", 10},
      {R"({"choice": 0, "confidence": 0.59})", std::nullopt},
      {R"({"choice": 0})", std::nullopt},
      {R"({"choice": 0, "confidence": "0.9"})", std::nullopt},
      {R"({"choice": 3, "confidence": 0.9})", std::nullopt},
      {R"({"choice": 2.0, "confidence": 0.9})", std::nullopt},
      {R"({"choice": 99999999999999999999999, "confidence": 0.9})", std::nullopt},
      {R"(no json here)", std::nullopt},
      {R"([1, 2])", std::nullopt},
  };
  const auto topics = three_topics();
  for (const auto& c : cases) {
    const auto choice = read_topic_choice(c.answer, topics);
    EXPECT_EQ(choice ? std::optional(choice->id) : std::nullopt, c.id) << c.answer;
  }
  // The table compares ids alone; this checks that the title comes from the candidate and the
  // confidence from the answer.
  const auto chosen = read_topic_choice(R"({"choice": 1, "confidence": 0.82})", topics);
  if (!chosen) FAIL() << "no topic was chosen";
  EXPECT_EQ(chosen->title, "topic 1");
  EXPECT_DOUBLE_EQ(chosen->confidence, 0.82);
}

TEST(ClassifierPrompt, ListsEachCandidateWithItsPageCut) {
  auto topics = three_topics();
  topics.resize(2);
  // 230 and 70 characters make 300, cut at 240, so the prompt keeps the 230 s's and 10 of the A's.
  // The first topic has no summary and shows the placeholder instead.
  topics[1].summary = std::string(230, 's') + std::string(70, '\u0041');
  const auto prompt = classifier_prompt("What's next?", topics);
  EXPECT_EQ(prompt,
            "Message:\nWhat's next?\n\nKnown topics:\n0) topic 0: (no page yet)\n1) topic 1: " +
                std::string(230, 's') + std::string(10, 'A') +
                "\n\nDoes the message continue one of these topics, or start something "
                "new?\nReply with ONLY a JSON object: {\"choice\": <topic number or "
                "\"new\">, \"confidence\": 0.0-1.0}");
  // The size is in bytes. The dash takes three bytes in UTF-8, so 126 characters give 128, and a
  // change in length, even of the dash alone, is noticed here.
  EXPECT_EQ(kClassifierSystem.size(), 128u);
}

// The number of messages is passed in and not worked out from the text; it selects the singular or
// plural wording. The messages come first, with a blank line before the instructions.
TEST(ContinuationPrompt, SaysAgentsAndOutcomesForSeveralMessages) {
  const auto one = continuation_prompt("done", 1);
  EXPECT_NE(one.find("background agent above"), std::string::npos);
  EXPECT_NE(one.find("Lead with the outcome;"), std::string::npos);
  const auto three = continuation_prompt("a\n\nb\n\nc", 3);
  EXPECT_TRUE(three.starts_with("a\n\nb\n\nc\n\nProactively"));
  EXPECT_NE(three.find("background agents above"), std::string::npos);
  EXPECT_NE(three.find("Lead with the outcomes;"), std::string::npos);
}

// Builds a service on an empty data directory for tests that need its stores and configuration.
// googletest makes a new fixture object for each test, so nothing stored by one test is seen by
// another.
class BootedService : public ::testing::Test {
 protected:
  void SetUp() override {
    service::BootSettings settings;
    settings.data_dir = temp_.path();
    // Placed under the temporary directory so that the mailbox goes away with the rest of the
    // test's data.
    settings.agent_mailbox_root = settings.data_dir / "acp";
    auto built = service::build_service(runtime_.executor(), nullptr, std::move(settings));
    ASSERT_TRUE(built.has_value()) << built.error().to_string();
    core_ = *built;
    service_ = core_->service;
  }

  // Declared first and so destroyed last, after the service and the runtime that use it.
  TempDir temp_;
  runtime::Runtime runtime_{1};
  std::shared_ptr<service::Core> core_;
  std::shared_ptr<turn_machinery::TurnMachinery> service_;
};

// Words with punctuation are searched as words: "What's the plan?" and
// "Q3 report: summary" find the topic of the thread that talked about them.
TEST_F(BootedService, CandidatesComeFromMatchingEpisodesThenTheStrongestTopics) {
  const auto& memory = *service_->sources().memory;
  const auto& topics = *service_->sources().topics;
  const std::string thread = "th_0123456789abcdef0123456789abcdef";
  ASSERT_TRUE(memory.append_episodic(memory::EpisodicTurn::make(
      protocol::ThreadId(thread), 0, "user", "Q3 report: summary of what's the plan", "live")));
  auto matched = topics.insert_topic_row("Quarterly report");
  ASSERT_TRUE(matched);
  // Ties the thread to the topic. The search finds an episode, the episode gives the thread, and
  // only this link leads from the thread to the topic.
  ASSERT_TRUE(topics.upsert_topic_segment(*matched, protocol::ThreadId(thread), true));
  std::vector<std::int64_t> others;
  // Six recalled topics compete for five places, and the matched topic is never recalled. It can
  // therefore get onto the list only through its episode, which is what the checks below rely on.
  for (int i = 0; i < 6; ++i) {
    auto id = topics.insert_topic_row("other " + std::to_string(i));
    ASSERT_TRUE(id);
    ASSERT_TRUE(topics.bump_topic_recall(*id));
    others.push_back(*id);
  }
  // The last query holds an unclosed quote, an unclosed bracket and AND, which a full-text search
  // could read as syntax. They must not make the search fail.
  for (const char* query : {"What's the plan?", "Q3 report: summary", "\"report\" AND (q3"}) {
    const auto candidates = collect_topic_candidates(core_->chat(), query);
    // Fatal, because front() needs a list that is not empty.
    ASSERT_EQ(candidates.size(), kMaxTopicCandidates) << query;
    EXPECT_EQ(candidates.front().id, *matched) << query;
    // The matched topic may appear once only, even though two sources feed the list.
    for (std::size_t i = 1; i < candidates.size(); ++i) EXPECT_NE(candidates[i].id, *matched);
  }
  // Without a matching episode only the strongest active topics are offered.
  const auto unrelated = collect_topic_candidates(core_->chat(), "zebra");
  ASSERT_EQ(unrelated.size(), kMaxTopicCandidates);
  for (const auto& topic : unrelated) EXPECT_NE(topic.id, *matched);
}

TEST_F(BootedService, ModelSetStoresValidChoicesAndRefusesTheRest) {
  struct Case {
    std::string params;
    std::string outcome;  // the error message, or "model/think" in force afterwards
  };
  const std::string thread = "th_0123456789abcdef0123456789abcdef";
  const auto& config = service_->sources().config;
  if (!config) FAIL() << "the service has no configuration";
  // Turned off before the cases run, so that an OpenAI model is refused as unavailable, with a
  // message different from the one for an unknown name.
  ASSERT_TRUE(config->set("flags.openai_provider", false));
  // Rows run in order on one service and see what earlier rows stored. The unknown and the
  // unavailable model change nothing. The row with "turbo" fails but has already stored its model,
  // so the empty request after it shows haiku with the earlier "low". A model that is not a text
  // is ignored, while the "max" beside it is stored. The last row sets a model for the thread and
  // takes "max" from the common setting.
  const std::vector<Case> cases{
      {R"({})", "claude-opus-4-8/high"},
      {R"({"model":"claude-sonnet-4-6","thinkMode":"low"})", "claude-sonnet-4-6/low"},
      {R"({"model":"claude-nope"})", "unknown model: claude-nope"},
      {R"({"model":"gpt-5.5"})", "model unavailable: gpt-5.5 (openai provider disabled)"},
      {R"({"model":"claude-haiku-4-5-20251001","thinkMode":"turbo"})", "unknown think mode: turbo"},
      {R"({})", "claude-haiku-4-5-20251001/low"},  // the model stayed stored
      {R"({"model":42,"thinkMode":"max"})", "claude-haiku-4-5-20251001/max"},
      {R"({"threadId":")" + thread + R"(","model":"gemini-3.5-flash"})", "gemini-3.5-flash/max"},
  };
  for (const auto& c : cases) {
    const auto answer = testing::read_then_answer<protocol::ModelSetParams>(
        Value::parse(c.params), [&](const auto& params) {
          return model_methods::model_set(turn_machinery::model_deps_of(*service_), params);
        });
    if (!answer) {
      EXPECT_EQ(answer.error().message, c.outcome) << c.params;
      // The JSON-RPC code for invalid params; refusals must be reported as the client's mistake
      // and not as a server error.
      EXPECT_EQ(answer.error().code, -32602) << c.params;
      continue;
    }
    EXPECT_EQ(
        (*answer)["model"].get<std::string>() + "/" + (*answer)["thinkMode"].get<std::string>(),
        c.outcome)
        << c.params;
    for (const auto& model : (*answer)["models"]) EXPECT_NE(model["provider"], "openai");
  }
  // The thread's own choice holds for it alone; a think mode the model
  // cannot use is left out of its turns.
  EXPECT_EQ(turn_machinery::turn_model_config(*service_, protocol::ThreadId(thread)).model,
            "gemini-3.5-flash");
  EXPECT_EQ(turn_machinery::turn_model_config(*service_, std::nullopt).model,
            "claude-haiku-4-5-20251001");
  EXPECT_EQ(turn_machinery::turn_model_config(*service_, std::nullopt).think_mode, std::nullopt);
  EXPECT_EQ(turn_machinery::turn_model_config(*service_, std::nullopt).max_tokens, 32000u);
  // With the provider off, the thread's turns fall back to the default model, while
  // resolve_model_choice still reports the stored choice. The setting is thus passed over for
  // turns and not erased.
  ASSERT_TRUE(config->set("flags.gemini_provider", false));
  EXPECT_EQ(turn_machinery::turn_model_config(*service_, protocol::ThreadId(thread)).model,
            "claude-opus-4-8");
  EXPECT_EQ(turn_machinery::resolve_model_choice(turn_machinery::model_deps_of(*service_),
                                                 protocol::ThreadId(thread))
                .model,
            "gemini-3.5-flash");
  // Written straight into the configuration, because model_set refuses this value. A stored think
  // mode that is not known must read as "high".
  ASSERT_TRUE(config->set("default_think_mode", "turbo"));
  EXPECT_EQ(
      turn_machinery::resolve_model_choice(turn_machinery::model_deps_of(*service_), std::nullopt)
          .think_mode,
      "high");
}

}  // namespace
}  // namespace tavolen::core::chat
