/*
 * Checks which context fragments a turn gets, in which order and with what text, and how they are
 * joined with the conversation. Most tests run against a real service booted in a temporary
 * directory by the TurnContextAssembly fixture, whose helpers write flavors, topics and settings
 * into the places the service reads from. One test builds a bare TurnMachinery instead, to show
 * what remains when every source is missing. Fragments are looked up by marker, and expected texts
 * are partly built with the production types, so those checks follow the wiring rather than the
 * wording.
 */
#include "core/turn_machinery/turn_context.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/context/delegation_policy_fragment.h"
#include "core/model_client/provider_client.h"
#include "core/service/build_service.h"
#include "core/task_loop/tool_results.h"
#include "core/testing/db_fixture.h"
#include "core/testing/service_boot.h"
#include "core/turns/turn_relay.h"
#include "core/vault/vault.h"
#include "protocol/id_literals.h"
#include "runtime/runtime.h"
#include "testing/fixed_env.h"
#include "testing/temp_dir.h"

namespace tavolen::core::turn_machinery {
namespace {

using Item = rollout::RolloutItem;
using namespace protocol::id_literals;
using Markers = std::vector<std::string>;

// The parent folders are made first because ofstream does not create them. The stream is a
// temporary, so the file is flushed and closed before the function returns and the service can
// read it at once.
void put_context_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// Keeps the manager's order and any repeats, so comparing the result checks position and
// uniqueness as well as presence.
Markers markers_of(const context::ContextManager& manager) {
  Markers markers;
  for (const auto& fragment : manager.fragments()) markers.emplace_back(fragment->marker());
  return markers;
}

// The pointer belongs to the manager and is valid only while that manager lives. Callers that pass
// a temporary may compare the result with nullptr but must not keep it.
const context::ContextualUserFragment* fragment_of(const context::ContextManager& manager,
                                                   std::string_view marker) {
  for (const auto& fragment : manager.fragments()) {
    if (fragment->marker() == marker) return fragment.get();
  }
  return nullptr;
}

// A block index past the end throws from at(), while a block of another kind gives a marker text
// that shows up in the failed comparison.
std::string text_of(const model_client::Message& message, std::size_t block) {
  const auto* text = std::get_if<model_client::block::Text>(&message.content.at(block).value);
  return text ? text->text : "(not text)";
}

// Boots a full service for each test, with its data and home directory below temp_, so tests share
// no state.
class TurnContextAssembly : public ::testing::Test {
 protected:
  void SetUp() override {
    // HOME points into the temporary directory, so code that finds the home through this
    // environment does not reach the real one.
    const auto env = tavolen::testing::fixed_env({{"HOME", (temp_.path() / "home").string()}});
    auto provider =
        model_client::ProviderClient::create(credentials::CredentialStores::load(env), env);
    service::BootSettings settings;
    settings.data_dir = temp_.path() / "data";
    settings.agent_mailbox_root = settings.data_dir / "acp";
    // Comes back as the system text in the assembly test, so the two strings must stay equal.
    settings.default_system_prompt = "You are the test assistant.";
    settings.credentials = credentials::CredentialStores::load(env);
    auto built = service::build_service(runtime_.executor(), provider, settings);
    ASSERT_TRUE(built) << built.error().to_string();
    core_ = *built;
    service_ = core_->service;
    const auto& vault_root = service_->sources().vault_root;
    // FAIL returns from SetUp, which keeps the dereference below from running on an empty
    // optional.
    if (!vault_root) FAIL() << "the service has no vault";
    layout_dir_ = *vault_root / vault::kLayoutDirName;
  }

  // A flavor takes two files: the markdown text after the front matter becomes the role, and the
  // YAML gives the preferred executors.
  void write_builder_flavor() {
    put_context_file(layout_dir_ / "flavors" / "builder" / "FLAVOR.md",
                     "---\nname: Builder\ndescription: builds\n---\nYou build things.\n");
    put_context_file(layout_dir_ / "flavors" / "builder" / "tavolen.yaml",
                     "preferred_executors:\n  - \"cli:codex\"\n  - subagent\n");
  }

  // A topic of `thread_id`, with a summary when one is given.
  void file_topic(const std::string& thread_id, std::optional<std::string> summary) {
    auto id = service_->sources().topics->insert_topic_row("Offsite " + thread_id);
    ASSERT_TRUE(id);
    if (summary) {
      // The summary is pasted between single quotes in the SQL, so test texts must not contain a
      // quote of their own.
      storage::testing_support::exec(
          tavolen::testing::open_service_database(*core_),
          "UPDATE topics SET summary = '" + *summary + "' WHERE id = " + std::to_string(*id));
    }
    // This row ties the thread to the topic; without it the lookup by thread would find no page.
    ASSERT_TRUE(
        service_->sources().topics->upsert_topic_segment(*id, protocol::ThreadId(thread_id), true));
  }

  // Writes to the same config store the fragments read, and since settings are read on each call,
  // the next turn_context_fragments sees the change without a new boot.
  void set(const std::string& key, const nlohmann::json& value) {
    const auto& config = service_->sources().config;
    if (!config) FAIL() << "the service has no settings store";
    ASSERT_TRUE(config->set(key, value));
  }

  // Members are destroyed from the last to the first, so the fixture lets go of the service before
  // the runtime it runs on, and the directory goes last.
  tavolen::testing::TempDir temp_;
  runtime::Runtime runtime_{1};
  std::shared_ptr<service::Core> core_;
  std::shared_ptr<TurnMachinery> service_;
  std::filesystem::path layout_dir_;
};

TEST_F(TurnContextAssembly, FragmentsFollowTheTableOrderEachUnderItsCondition) {
  write_builder_flavor();
  put_context_file(layout_dir_ / "skills" / "notes" / "SKILL.md",
                   "---\nname: Notes\ndescription: takes notes\n---\nbody\n");
  file_topic("thread-paged", "We plan the offsite.");
  file_topic("thread-unpaged", std::nullopt);
  // Only two defaults stay in front. "core_memory" and "permissions" are defaults too, but the
  // vault and the tools register them again, so they are expected once each, in the tail.
  const Markers head{"env", "recent_episodic"};
  const Markers tail{"delegation_policy", "core_memory",   "filesystem_memory", "available_tools",
                     "active_space",      "network_rules", "permissions",       "available_widgets",
                     "current_layout",    "code_mode",     "workspace"};
  // The page and the role are the parts that vary between cases, and they sit between head and
  // tail, the page first.
  const auto joined = [&](Markers middle) {
    Markers all = head;
    all.insert(all.end(), middle.begin(), middle.end());
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  struct Case {
    const char* name;
    protocol::AgentId agent;
    std::optional<std::string> flavor;
    std::optional<protocol::ThreadId> thread;
    Markers expected;
  };
  // The cases take away one condition at a time: no thread, a flavor name with no folder, a topic
  // without a summary, and a thread that no topic covers.
  const std::vector<Case> cases{
      {"chat root with its topic's page", "agent:root:thread-paged"_agent, "builder",
       protocol::ThreadId("thread-paged"), joined({"topic_page", "agent_role"})},
      {"sub-agent: never a page", "agent:sub"_agent, "builder", std::nullopt,
       joined({"agent_role"})},
      {"a flavor that does not load", "agent:sub"_agent, "nobody", std::nullopt, joined({})},
      {"a topic without summary", "agent:root:thread-unpaged"_agent, std::nullopt,
       protocol::ThreadId("thread-unpaged"), joined({})},
      {"a thread without topic", "agent:root:loose"_agent, std::nullopt,
       protocol::ThreadId("loose"), joined({})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(markers_of(turn_context_fragments(*service_, c.agent, c.flavor, c.thread)),
              c.expected);
  }
  const auto manager = turn_context_fragments(*service_, "agent:root:thread-paged"_agent, "builder",
                                              protocol::ThreadId("thread-paged"));
  EXPECT_NE(fragment_of(manager, "topic_page")->body().value_or("").find("We plan the offsite."),
            std::string::npos);
  // The front matter and the file's final newline are not part of the role text.
  EXPECT_EQ(fragment_of(manager, "agent_role")->body(),
            "your role for this task:\nYou build things.");
  // The skills fragment goes by the marker "available_tools", so the skill written above is looked
  // up under that name.
  EXPECT_EQ(fragment_of(manager, "available_tools")->body(),
            "available tools:\n- Notes: takes notes");
}

TEST_F(TurnContextAssembly, TheDelegationPolicyCarriesTheSettingsTheFlavorAndTheRoot) {
  write_builder_flavor();
  set("orchestration.maxConcurrency", 2);
  set("orchestration.maxDepth", 0);  // not positive: the default
  set("orchestration.preferredCli", "codex");
  set("orchestration.reviewBeforeRun", false);
  set("orchestration.preferCliOverSubagent", "true");  // not a boolean: the default
  struct Case {
    protocol::AgentId agent;
    std::optional<std::string> flavor;
    bool root;
    std::vector<std::string> executors;
  };
  // "agent:rootless" begins with the same letters as the root but is not one, which guards against
  // a plain prefix comparison.
  const std::vector<Case> cases{
      {"agent:root"_agent, std::nullopt, true, {}},
      {"agent:root:th"_agent, "builder", true, {"cli:codex", "subagent"}},
      {"agent:rootless"_agent, "builder", false, {"cli:codex", "subagent"}},
      {"agent:sub"_agent, std::nullopt, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.agent);
    context::DelegationPolicy policy;
    policy.preferred_executors = c.executors;
    policy.preferred_cli = "codex";
    policy.max_concurrency = 2;
    // The stored 0 is refused and the default of 3 applies; likewise the text "true" leaves
    // prefer_cli at false.
    policy.max_depth = 3;
    policy.is_root = c.root;
    policy.prefer_cli = false;
    policy.review_before_run = false;
    const auto manager = turn_context_fragments(*service_, c.agent, c.flavor, std::nullopt);
    const auto* fragment = fragment_of(manager, "delegation_policy");
    ASSERT_NE(fragment, nullptr);
    // The expected body comes from the same fragment class, so a change of wording does not break
    // this test but a wrong field does.
    EXPECT_EQ(fragment->body(), context::DelegationPolicyFragment(policy).body());
  }
  set("flags.inapp_orchestrate", false);
  // A real boolean false removes the fragment.
  EXPECT_EQ(
      fragment_of(turn_context_fragments(*service_, "agent:sub"_agent, std::nullopt, std::nullopt),
                  "delegation_policy"),
      nullptr);
  set("flags.inapp_orchestrate", "false");
  // The text "false" is not a boolean, so the flag falls back to its default, which is on.
  EXPECT_NE(
      fragment_of(turn_context_fragments(*service_, "agent:sub"_agent, std::nullopt, std::nullopt),
                  "delegation_policy"),
      nullptr);
}

TEST_F(TurnContextAssembly, TheCurrentLayoutIsOutlinedFromTheRootWhileItReads) {
  // Builds the fragments anew on each call, so the second call sees the row inserted in between. A
  // missing fragment and one without a body both give nullopt.
  const auto layout_body = [&] {
    const auto manager =
        turn_context_fragments(*service_, "agent:sub"_agent, std::nullopt, std::nullopt);
    const auto* fragment = fragment_of(manager, "current_layout");
    return fragment ? fragment->body() : std::nullopt;
  };
  const auto body = layout_body();
  if (!body) FAIL() << "the layout was not outlined";
  // The test stores no layout before this, so the outline shows the one the booted service already
  // has. Each level adds /children/<index> to its parent's path.
  EXPECT_NE(body->find("/root  app #root\n/root/children/0  panel #today \"Today\"\n"
                       "/root/children/0/children/0  calendar_tile #today-calendar\nTo add"),
            std::string::npos)
      << *body;
  // A newest version that does not read as a layout leaves the fragment out.
  storage::testing_support::exec(
      tavolen::testing::open_service_database(*core_),
      "INSERT INTO ui_layout(version, content_json, created_at) VALUES (9, '{}', 0)");
  EXPECT_EQ(layout_body(), std::nullopt);
}

// A flavor name and a thread are passed, yet neither adds anything, because there is no vault to
// load from and no topic store to ask. "core_memory" and "permissions" keep their default places
// here, since nothing registers them again.
TEST(TurnContextBareService, WithoutVaultToolsOrSettingsOnlyTheAlwaysFragmentsJoinTheDefaults) {
  // Declared first so that it is destroyed last, after the service and the database whose file it
  // holds.
  const tavolen::testing::TempDir temp;
  auto db = storage::Db::open(temp.path() / "tavolen.db");
  ASSERT_TRUE(db);
  const TurnMachinery service(TurnSources{}, nullptr, *db, TurnDefaults{});
  const auto manager =
      turn_context_fragments(service, "agent:sub"_agent, "builder", protocol::ThreadId("thread"));
  EXPECT_EQ(markers_of(manager),
            (Markers{"env", "core_memory", "recent_episodic", "permissions", "delegation_policy",
                     "available_widgets", "code_mode", "workspace"}));
  EXPECT_EQ(fragment_of(manager, "core_memory")->body(), std::nullopt);  // the empty default
}

TEST_F(TurnContextAssembly, TheConversationComesCompactedAndTheContextFollowsAsOneUserMessage) {
  // Six items become two messages: "Hel" and "lo" join into one assistant text across the
  // reasoning between them, and neither the reasoning nor the tool call and its result appears.
  // With the closing user message that makes three.
  const std::vector<Item> history{
      {Item::UserMessage{"hi"}},
      {Item::AssistantMessage{"Hel"}},
      {Item::Reasoning{"thinking"}},
      {Item::AssistantMessage{"lo"}},
      {Item::ToolCall{"toolu_1", "fs_read", nlohmann::json::object()}},
      {Item::ToolResult{"toolu_1", "contents", false}},
  };
  const auto context = assemble_turn_context(*service_, history, "what now?", "agent:sub"_agent,
                                             std::nullopt, std::nullopt);
  EXPECT_EQ(context.system, "You are the test assistant.");
  ASSERT_EQ(context.messages.size(), 3u);
  EXPECT_EQ(context.messages[0].role, model_client::Role::User);
  EXPECT_EQ(text_of(context.messages[0], 0), "hi");
  EXPECT_EQ(context.messages[1].role, model_client::Role::Assistant);
  ASSERT_EQ(context.messages[1].content.size(), 1u);
  EXPECT_EQ(text_of(context.messages[1], 0), "Hello");
  const auto& turn = context.messages[2];
  EXPECT_EQ(turn.role, model_client::Role::User);
  // A second build from the same service state gives the expected blocks, so nothing may change
  // the sources between the two calls.
  const auto manager =
      turn_context_fragments(*service_, "agent:sub"_agent, std::nullopt, std::nullopt);
  std::vector<std::string> expected;
  for (const auto& fragment : manager.fragments()) {
    // Fragments without a body are skipped here as they are in the assembled message, or the block
    // counts would differ.
    if (auto body = fragment->body()) {
      const std::string_view marker = fragment->marker();
      std::string tagged;
      // Each body is wrapped in a tag named after its marker, such as <external_env> and
      // </external_env>, each on its own line.
      tagged.append("<external_").append(marker).append(">\n").append(*body);
      tagged.append("\n</external_").append(marker).append(">");
      expected.push_back(std::move(tagged));
    }
  }
  expected.push_back("what now?");
  ASSERT_EQ(turn.content.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(text_of(turn, i), expected[i]);

  // A long conversation keeps only what fits the history budget.
  std::vector<Item> long_history;
  // Sixty texts of a little over 10,000 characters come to about 600,000, enough to force
  // compaction. Roles alternate so that neighbouring assistant texts do not join into one message,
  // and the leading number tells the texts apart.
  for (int i = 0; i < 60; ++i) {
    const std::string text = std::to_string(i) + std::string(10000, 'x');
    if (i % 2 == 0) {
      long_history.push_back({Item::UserMessage{text}});
    } else {
      long_history.push_back({Item::AssistantMessage{text}});
    }
  }
  const auto compacted = assemble_turn_context(*service_, long_history, "next", "agent:sub"_agent,
                                               std::nullopt, std::nullopt);
  const auto kept =
      task_loop::compact_history(turns::history_messages(long_history), kTurnHistoryBudget);
  // Without this check the comparison below would also pass if nothing had been dropped.
  ASSERT_LT(kept.size(), 60u);
  // The extra message is the one with the context and the input, which comes on top of the
  // compacted history.
  ASSERT_EQ(compacted.messages.size(), kept.size() + 1);
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(compacted.messages[i], kept[i]);
  // The last item, number 59, survives, so the newest end of the conversation is kept.
  EXPECT_TRUE(text_of(compacted.messages[kept.size() - 1], 0).starts_with("59x"));
}

}  // namespace
}  // namespace tavolen::core::turn_machinery
